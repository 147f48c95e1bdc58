/* Holds a module loaded, as an application using the server does:
 *   hold_module MODULE READY STOP
 * loads MODULE, creates the file READY, and ends once the file STOP exists
 * (or after two minutes). */
#include <windows.h>
#include <stdio.h>

int main(int argc, char** argv) {
    HMODULE module;
    HANDLE ready;
    int waited;
    if (argc != 4) return 2;
    module = LoadLibraryA(argv[1]);
    if (module == NULL) {
        fprintf(stderr, "hold_module: cannot load %s: %lu\n", argv[1], GetLastError());
        return 1;
    }
    ready =
        CreateFileA(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
    for (waited = 0; waited < 120000 && GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES;
         waited += 100)
        Sleep(100);
    FreeLibrary(module);
    return 0;
}

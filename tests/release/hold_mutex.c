/* Holds a named mutex, as a running setup does:
 *   hold_mutex NAME READY STOP
 * creates and owns the mutex NAME, creates the file READY, and ends once the
 * file STOP exists (or after two minutes). */
#include <windows.h>
#include <stdio.h>

int main(int argc, char** argv) {
    HANDLE mutex, ready;
    int waited;
    if (argc != 4) return 2;
    mutex = CreateMutexA(NULL, TRUE, argv[1]);
    if (mutex == NULL || GetLastError() == ERROR_ALREADY_EXISTS) {
        fprintf(stderr, "hold_mutex: cannot own %s: %lu\n", argv[1], GetLastError());
        return 1;
    }
    ready =
        CreateFileA(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
    for (waited = 0; waited < 120000 && GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES;
         waited += 100)
        Sleep(100);
    CloseHandle(mutex);
    return 0;
}

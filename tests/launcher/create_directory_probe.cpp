// Prints what CreateDirectoryA reports for the path given: 0 when the directory was
// made, otherwise the last error. Lets the launcher tests compare the launcher's
// failure code with the system's own answer under the same conditions.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    DWORD error = CreateDirectoryA(argv[1], nullptr) ? 0 : GetLastError();
    std::printf("%lu\n", static_cast<unsigned long>(error));
    return 0;
}

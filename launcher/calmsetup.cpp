// calmsetup: runs the product installer unattended and reports its result.
//
// It creates the install directory, seeds the installer's result log with the
// "no result yet" marker, starts `setup` silently, waits for its process to end
// and then polls the log once a second until the installer's result code is there.
// The result is reported on standard output and as the exit status.
#include <windows.h>

#include <cstdio>

namespace {

const char kInstallDirectory[] = "c:\\kelvane";
const char kResultLog[] = "C:\\Kelvane\\setup.log";
const char kResultSection[] = "ResponseResult";
const char kResultKey[] = "ResultCode";
const char kNoResultText[] = "999";
const int kNoResult = 999;
const char kInstallerCommandLine[] = "setup -s -f2C:\\Kelvane\\setup.log";
const DWORD kPollIntervalMs = 1000;
const int kLaunchFailed = 100;

// 0x28: the installer runs at normal priority, detached from the launcher's console
// (it neither shares it nor writes into the launcher's output).
const DWORD kInstallerCreationFlags = DETACHED_PROCESS | NORMAL_PRIORITY_CLASS;
static_assert(kInstallerCreationFlags == 0x28, "installer creation flags");
static_assert(sizeof(STARTUPINFOA) == 68, "start-up record of the 32-bit system");

// Lines go out at once, so that a caller reading through a pipe sees progress
// while the installer runs.
void PrintLine(const char* text) {
    std::printf("%s", text);
    std::fflush(stdout);
}

// Starts commandLine as a new process and waits for it to end. Returns 0 once the
// process has ended (its own exit code is not looked at), 100 if it could not start.
int LaunchAndWait(const char* commandLine) {
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof(startup));
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process;
    ZeroMemory(&process, sizeof(process));

    // CreateProcess may write into the command line, so it gets a private copy.
    char line[sizeof(kInstallerCommandLine)];
    lstrcpynA(line, commandLine, sizeof(line));

    // No program name: the system searches for the command line's first token.
    if (!CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, kInstallerCreationFlags, nullptr,
                        nullptr, &startup, &process)) {
        PrintLine("Error while launching setup.exe.\n");
        return kLaunchFailed;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
    return 0;
}

}  // namespace

int main(int argc, char** argv, char** envp) {
    PrintLine("Starting unattended installation.\n");
    int status = 0;

    if (!CreateDirectoryA(kInstallDirectory, nullptr)) {
        // Taken before printing: the console output may change the last error.
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS) {
            PrintLine("Error while creating C:\\Kelvane.\n");
            status = static_cast<int>(error);
        }
    }

    if (status == 0) {
        // Overwrites whatever an earlier run left, so an old result is never taken.
        WritePrivateProfileStringA(kResultSection, kResultKey, kNoResultText, kResultLog);
        status = LaunchAndWait(kInstallerCommandLine);
        // The installer (or a process it started) may write the result after its
        // own process has ended. No time limit: an installer that never reports
        // keeps the launcher waiting, and callers rely on that.
        if (status == 0) {
            do {
                Sleep(kPollIntervalMs);
                status = static_cast<int>(
                    GetPrivateProfileIntA(kResultSection, kResultKey, kNoResult, kResultLog));
            } while (status == kNoResult);
        }
        if (status == 0) {
            PrintLine("Installation succeeded.\n");
            return 0;
        }
    }

    std::printf("Installation failed %d.\n", status);
    return status;
}

// calmsetup: runs the product installer unattended and reports its result.
//
// It creates the install directory, seeds the installer's result log with the
// "no result yet" marker, starts `setup` silently, waits for its process to end
// and then polls the log once a second until the installer's result code is there.
// The result is reported on standard output and as the exit status.
//
// What it reports is only what it can know:
// - A path c:\kelvane that exists but is not a directory is the directory failure
//   ("Error while creating C:\Kelvane.", then the code CreateDirectoryA gave, 183).
// - When the marker cannot be written, or the log does not read back as the marker
//   afterwards, an old result could be taken for this run's: the launcher prints
//   "Error while writing C:\Kelvane\setup.log." and fails with the system's error
//   code (ERROR_WRITE_FAULT, 29, when the system gives none), without starting the
//   installer.
// - Only a decimal integer (an optional sign and digits, blanks around them) is a
//   result. Its value is read as GetPrivateProfileIntA reads one (modulo 2^32, so a
//   huge code wraps), and 999 still means "no result yet". Anything else in the key (text,
//   "999abc", "0x10", an empty value) prints "Unreadable result in
//   C:\Kelvane\setup.log." and fails with ERROR_INVALID_DATA, 13. A missing file,
//   section or key is "no result yet".
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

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
const int kUnreadableResult = ERROR_INVALID_DATA;
// Longer values are not results; the read needs room for one more character to tell.
const DWORD kResultTextCapacity = 256;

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

// True when c:\kelvane is an existing directory (or a link to one).
bool InstallDirectoryExists() {
    const DWORD attributes = GetFileAttributesA(kInstallDirectory);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Reads the result key as text: false when the file, section or key is missing.
bool ReadResultText(char (&text)[kResultTextCapacity]) {
    // Two different defaults tell a missing key from one that holds either of them.
    const DWORD length = GetPrivateProfileStringA(kResultSection, kResultKey, "", text,
                                                  kResultTextCapacity, kResultLog);
    if (length != 0) return true;
    char probe[2];
    return GetPrivateProfileStringA(kResultSection, kResultKey, "-", probe, sizeof(probe),
                                    kResultLog) == 0;
}

// Seeds the log with the marker and checks that the log now holds it.
// Returns 0 or the failure code.
int WriteMarker() {
    if (!WritePrivateProfileStringA(kResultSection, kResultKey, kNoResultText, kResultLog)) {
        const DWORD error = GetLastError();
        return error != 0 ? static_cast<int>(error) : ERROR_WRITE_FAULT;
    }
    char text[kResultTextCapacity];
    if (!ReadResultText(text) || std::strcmp(text, kNoResultText) != 0) return ERROR_WRITE_FAULT;
    return 0;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// A decimal integer: an optional sign, then one digit or more, and nothing else
// but blanks around them (a quoted value keeps its blanks). Its value wraps
// modulo 2^32 and a minus sign negates it, as the integer read of the profile
// functions does.
bool ParseResult(const char* text, int& result) {
    const char* at = text;
    while (IsBlank(*at)) ++at;
    const bool negative = *at == '-';
    if (*at == '-' || *at == '+') ++at;
    if (*at < '0' || *at > '9') return false;
    uint32_t value = 0;
    for (; *at >= '0' && *at <= '9'; ++at) value = value * 10u + static_cast<uint32_t>(*at - '0');
    while (IsBlank(*at)) ++at;
    if (*at != '\0') return false;
    if (negative) value = 0u - value;
    result = static_cast<int>(value);
    return true;
}

// One read of the log: the result, kNoResult while there is none, or
// kUnreadableResult (after its message) for a value that is no decimal integer.
int ReadResult() {
    char text[kResultTextCapacity];
    if (!ReadResultText(text)) return kNoResult;
    int result = 0;
    if (std::strlen(text) + 1 < kResultTextCapacity && ParseResult(text, result)) return result;
    PrintLine("Unreadable result in C:\\Kelvane\\setup.log.\n");
    return kUnreadableResult;
}

}  // namespace

int main(int argc, char** argv, char** envp) {
    PrintLine("Starting unattended installation.\n");
    int status = 0;

    if (!CreateDirectoryA(kInstallDirectory, nullptr)) {
        // Taken before printing: the console output may change the last error.
        const DWORD error = GetLastError();
        // "Already exists" is fine only when what exists is a directory.
        if (error != ERROR_ALREADY_EXISTS || !InstallDirectoryExists()) {
            PrintLine("Error while creating C:\\Kelvane.\n");
            status = static_cast<int>(error);
        }
    }

    if (status == 0) {
        // Overwrites whatever an earlier run left, so an old result is never taken;
        // where that fails the installer is not started.
        status = WriteMarker();
        if (status != 0) PrintLine("Error while writing C:\\Kelvane\\setup.log.\n");
    }

    if (status == 0) {
        status = LaunchAndWait(kInstallerCommandLine);
        // The installer (or a process it started) may write the result after its
        // own process has ended. No time limit: an installer that never reports
        // keeps the launcher waiting, and callers rely on that.
        if (status == 0) {
            do {
                Sleep(kPollIntervalMs);
                status = ReadResult();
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

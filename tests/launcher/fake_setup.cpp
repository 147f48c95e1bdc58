// Stand-in for the product installer, installed as setup.exe beside calmsetup.exe.
//
// It is steered by environment variables (Wine passes the Unix environment on):
//   FAKE_SETUP_EARLY     result text written into the log at once (an interim value)
//   FAKE_SETUP_WAIT_MS   time to run before the final result is written
//   FAKE_SETUP_RESULT    final result text; unset: none is written
//   FAKE_SETUP_RESULT_EMPTY  set: the final result is the empty text
//   FAKE_SETUP_LOG_HEX   the final log, byte for byte, in hexadecimal (for byte-order
//                        marks, NULs and UTF-8 or UTF-16 text)
//   FAKE_SETUP_CHILD_MS  hand the final result to a child copy that writes it this
//                        long after this process has ended
//   FAKE_SETUP_EXIT      this process's own exit code
//   FAKE_SETUP_LOG_DIRECTORY  set: the log is replaced by a directory of its name
//                        (no result can be written)
//   FAKE_SETUP_MUTEX     a global mutex name: taken as the product's installer takes
//                        its own (owned, held until exit); when it exists already,
//                        another setup runs, and this one writes 14 at once and ends
// What it sees is appended as key=value lines to setup-report.txt beside it:
//   cmdline, argc, argv1, argv2, console_processes (0: no console), log_at_start,
//   mutex (held elsewhere), running_ms (the early result written, before the wait),
//   exit_ms, child_write_ms.
// Times are Unix epoch milliseconds, comparable with the driver's clock.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string ReportPath() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string result(path, length);
    return result.substr(0, result.find_last_of('\\') + 1) + "setup-report.txt";
}

void Report(const std::string& key, const std::string& value) {
    // Shared for writing: two installers started at once append side by side.
    HANDLE file =
        CreateFileA(ReportPath().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    std::string line = key + "=" + value + "\n";
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}

std::string Env(const char* name) {
    char value[256];
    DWORD length = GetEnvironmentVariableA(name, value, sizeof(value));
    return length > 0 && length < sizeof(value) ? std::string(value, length) : std::string();
}

unsigned long long NowUnixMs() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    unsigned long long ticks =
        (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return ticks / 10000 - 11644473600000ULL;
}

void WriteResult(const std::string& log, const std::string& value) {
    WritePrivateProfileStringA("ResponseResult", "ResultCode", value.c_str(), log.c_str());
}

// Writes the log byte for byte, given in hexadecimal.
void WriteRawLog(const std::string& log, const std::string& hex) {
    std::string text;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        text += static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
    HANDLE file = CreateFileA(log.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

// Child copy: waits for the parent installer process to end, then for delayMs, and
// writes the result.
int RunChild(DWORD parent, DWORD delayMs, const std::string& log, const std::string& value) {
    HANDLE handle = OpenProcess(SYNCHRONIZE, FALSE, parent);
    if (handle != nullptr) {
        WaitForSingleObject(handle, INFINITE);
        CloseHandle(handle);
    }
    Sleep(delayMs);
    // Taken before the write: nobody can see the result earlier than this.
    Report("child_write_ms", std::to_string(NowUnixMs()));
    WriteResult(log, value);
    return 0;
}

bool StartChild(const std::string& log, const std::string& value, const std::string& delay) {
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string line = "\"" + std::string(self) + "\" --child " +
                       std::to_string(GetCurrentProcessId()) + " " + delay + " " + value + " " +
                       log;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(self, &line[0], nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                        &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--child") == 0)
        return RunChild(std::strtoul(argv[2], nullptr, 10), std::strtoul(argv[3], nullptr, 10),
                        argv[5], argv[4]);

    Report("cmdline", GetCommandLineA());
    Report("argc", std::to_string(argc));
    Report("argv1", argc > 1 ? argv[1] : "");
    Report("argv2", argc > 2 ? argv[2] : "");
    DWORD consoleProcesses[4];
    Report("console_processes", std::to_string(GetConsoleProcessList(consoleProcesses, 4)));

    // The log is where the command line says, as for the real installer.
    std::string log;
    if (argc > 2 && std::strncmp(argv[2], "-f2", 3) == 0) log = argv[2] + 3;
    if (log.empty()) return 1;

    char seen[64];
    GetPrivateProfileStringA("ResponseResult", "ResultCode", "absent", seen, sizeof(seen),
                             log.c_str());
    Report("log_at_start", seen);

    // Held until the process ends, as the installer holds its own.
    const std::string mutexName = Env("FAKE_SETUP_MUTEX");
    if (!mutexName.empty()) {
        HANDLE mutex = CreateMutexA(nullptr, TRUE, mutexName.c_str());
        if (mutex == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
            Report("mutex", "held elsewhere");
            WriteResult(log, "14");
            Report("exit_ms", std::to_string(NowUnixMs()));
            return 14;
        }
    }

    std::string early = Env("FAKE_SETUP_EARLY");
    if (!early.empty()) WriteResult(log, early);
    Report("running_ms", std::to_string(NowUnixMs()));
    std::string wait = Env("FAKE_SETUP_WAIT_MS");
    if (!wait.empty()) Sleep(std::strtoul(wait.c_str(), nullptr, 10));

    std::string result = Env("FAKE_SETUP_RESULT");
    const bool emptyResult = !Env("FAKE_SETUP_RESULT_EMPTY").empty();
    std::string childDelay = Env("FAKE_SETUP_CHILD_MS");
    std::string rawLog = Env("FAKE_SETUP_LOG_HEX");
    if (!rawLog.empty())
        WriteRawLog(log, rawLog);
    else if (emptyResult)
        WriteResult(log, "");
    else if (!result.empty()) {
        if (childDelay.empty())
            WriteResult(log, result);
        else if (!StartChild(log, result, childDelay))
            Report("child", "not started");
    }

    if (!Env("FAKE_SETUP_LOG_DIRECTORY").empty()) {
        DeleteFileA(log.c_str());
        if (!CreateDirectoryA(log.c_str(), nullptr)) Report("log_directory", "not made");
    }

    std::string exitCode = Env("FAKE_SETUP_EXIT");
    Report("exit_ms", std::to_string(NowUnixMs()));
    return exitCode.empty() ? 0 : std::atoi(exitCode.c_str());
}

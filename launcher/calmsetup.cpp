// calmsetup: runs the product installer unattended and reports its result.
//
// It creates the install directory, seeds the installer's result log with the
// "no result yet" marker, starts `setup` silently, waits for its process to end
// and then polls the log once a second until the installer's result code is there,
// for at most kResultGraceMs after the installer's process has ended (a child of the
// installer may write it a little later). The result is reported on standard output
// and as the exit status.
//
// The install directory it creates lies at the drive's root, where a new folder
// would inherit "Authenticated Users: Modify", and any user could plant a DLL that
// the elevated installer, or a program that loads the server, then loads. So it is
// created with an access list of its own, inherited by everything inside, as
// Program Files has: administrators and SYSTEM full control, users read and
// execute (kInstallDirectoryAccess). A directory that already exists is left as it is.
//
// What it reports is only what it can know:
// - A path c:\kelvane that exists but is not a directory is the directory failure
//   ("Error while creating C:\Kelvane.", then the code CreateDirectoryA gave, 183).
// - The log is the launcher's own file. When the marker, once written, does not read
//   back (a log left in another encoding, UTF-16BE say, or larger than the launcher
//   reads), the log is replaced by a new one that holds only the marker.
// - When the marker cannot be written, or even the new log does not read back as the
//   marker, an old result could be taken for this run's: the launcher prints
//   "Error while writing C:\Kelvane\setup.log." and fails with the system's error
//   code (ERROR_WRITE_FAULT, 29, when the system gives none), without starting the
//   installer.
// - When the installer's process has ended and the log still holds no result after
//   the grace period (the installer was killed, or its log was made unwritable),
//   the launcher prints "Setup ended without a result." and fails with 101.
// - Only a decimal integer (an optional sign and digits, blanks around them) is a
//   result. Its value is read as GetPrivateProfileIntA reads one (modulo 2^32, so a
//   huge code wraps), and 999 still means "no result yet". Anything else in the key (text,
//   "999abc", "0x10", an empty value) prints "Unreadable result in
//   C:\Kelvane\setup.log." and fails with ERROR_INVALID_DATA, 13. A missing file,
//   section or key is "no result yet".
// - Result 14 is the product installer's "another setup is running": the launcher
//   prints "Another setup is running." before the failure line.
// - Only one launcher runs at a time. Two would share the one log: the second
//   would seed it again while the first one's installer runs, and its installer's
//   14 (the installer's own mutex refuses it) would land where the first launcher
//   reads, so the first could report a failure of a setup that succeeded. So before
//   it touches anything (directory, log, installer) the launcher takes a global
//   mutex of its own (kLauncherMutexName; not the installer's, which the installer
//   must still be able to take, and which it refuses with 14 when it merely
//   exists) and holds it until it ends. A launcher that cannot take it, because
//   another holds it or an object of that name cannot be opened (made by another
//   user, say), touches nothing and answers as a second installer would:
//   "Another setup is running." and 14. It does not wait: the caller decides
//   whether to try again. A guard left by a launcher that was killed is free again.
// - The value is taken from the log's bytes, found the way the profile functions
//   find it, and only ASCII counts: the ANSI profile API would map a full-width
//   digit to its ASCII look-alike and end the value at a NUL byte, and so read
//   "０" or "0<NUL>garbage" as a success.
#include <windows.h>
#include <sddl.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

const char kInstallDirectory[] = "c:\\kelvane";
// Protected (nothing inherited from the root): administrators and SYSTEM all
// access, users read and execute; objects and folders inside inherit it.
const char kInstallDirectoryAccess[] = "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";
const char kResultLog[] = "C:\\Kelvane\\setup.log";
const char kResultSection[] = "ResponseResult";
const char kResultKey[] = "ResultCode";
const char kNoResultText[] = "999";
const int kNoResult = 999;
const char kInstallerCommandLine[] = "setup -s -f2C:\\Kelvane\\setup.log";
// Global: the log is one for the whole machine, whatever the session.
const char kLauncherMutexName[] = "Global\\calmsetup C:/Kelvane/setup.log";
const DWORD kPollIntervalMs = 1000;
const int kLaunchFailed = 100;
// How long the log may go without a result once the installer's process has ended.
const DWORD kResultGraceMs = 15000;
const int kNoResultAfterExit = 101;
const int kUnreadableResult = ERROR_INVALID_DATA;
// The installer's result while another setup of the product runs.
const int kSetupRunning = 14;
// Values of this length or longer are not results (the profile functions would
// cut them).
const size_t kResultTextCapacity = 256;
// More of the log than this is not read; the result is near its start.
const size_t kMaxLogBytes = 1 << 20;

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

// Takes the launcher's guard, held until the process ends (the handle is never
// closed). False when another launcher holds it or it cannot be opened.
bool TakeLauncherGuard() {
    HANDLE guard = CreateMutexA(nullptr, FALSE, kLauncherMutexName);
    if (guard == nullptr) return false;
    // Abandoned: the launcher that held it was killed. An installer it started and
    // that still runs holds the installer's own mutex, which refuses this run's.
    const DWORD taken = WaitForSingleObject(guard, 0);
    if (taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED) return true;
    CloseHandle(guard);
    return false;
}

// True when c:\kelvane is an existing directory (or a link to one).
bool InstallDirectoryExists() {
    const DWORD attributes = GetFileAttributesA(kInstallDirectory);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Blanks and the other white space the profile functions skip around names and values.
bool IsSpace(char c) {
    return IsBlank(c) || c == '\v' || c == '\f';
}

bool EqualNoCase(const char* a, size_t length, const char* b) {
    if (std::strlen(b) != length) return false;
    for (size_t i = 0; i < length; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The log's bytes (at most kMaxLogBytes of them). A UTF-16 log (byte-order mark
// FF FE) becomes one byte per unit, with anything beyond ASCII as 0x80, which no
// name or number holds. False when the file cannot be read.
bool ReadLog(char* bytes, size_t& size) {
    HANDLE file = CreateFileA(kResultLog, GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    size = 0;
    DWORD got = 0;
    while (size < kMaxLogBytes &&
           ReadFile(file, bytes + size, static_cast<DWORD>(kMaxLogBytes - size), &got, nullptr) &&
           got > 0)
        size += got;
    CloseHandle(file);
    if (size >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        size_t narrow = 0;
        for (size_t i = 2; i + 1 < size; i += 2) {
            const unsigned unit = static_cast<unsigned char>(bytes[i]) |
                                  static_cast<unsigned char>(bytes[i + 1]) << 8;
            bytes[narrow++] = unit < 0x80 ? static_cast<char>(unit) : '\x80';
        }
        size = narrow;
    } else if (size >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) {
        std::memmove(bytes, bytes + 3, size - 3);
        size -= 3;
    }
    return true;
}

// A value as it stands in the log: its bytes, NULs included.
struct ResultText {
    const char* bytes;
    size_t size;
};

// Reads the result key's value as the profile functions find it: the first
// [ResponseResult] section, its first ResultCode key (names without regard to
// case, white space around names and values dropped, one pair of matching quotes
// around the value removed). The value keeps every byte, NULs included; it
// points into a buffer that the next read reuses. False when the file, section
// or key is missing.
bool ReadResultText(ResultText& text) {
    static char log[kMaxLogBytes];
    size_t size = 0;
    if (!ReadLog(log, size)) return false;
    bool inSection = false;
    size_t at = 0;
    while (at < size) {
        size_t end = at;
        while (end < size && log[end] != '\n' && log[end] != '\r') ++end;
        size_t first = at, last = end;
        at = end + 1;
        while (first < last && IsSpace(log[first])) ++first;
        while (last > first && IsSpace(log[last - 1])) --last;
        if (first == last) continue;
        const char* line = log + first;
        const size_t length = last - first;
        if (line[0] == '[') {
            const char* close = static_cast<const char*>(std::memchr(line, ']', length));
            if (close == nullptr) continue;
            if (inSection) return false;  // the section ended without the key
            const char* name = line + 1;
            size_t nameLength = static_cast<size_t>(close - name);
            while (nameLength > 0 && IsSpace(*name)) ++name, --nameLength;
            while (nameLength > 0 && IsSpace(name[nameLength - 1])) --nameLength;
            inSection = EqualNoCase(name, nameLength, kResultSection);
            continue;
        }
        if (!inSection) continue;
        const char* equals = static_cast<const char*>(std::memchr(line, '=', length));
        size_t nameLength = equals != nullptr ? static_cast<size_t>(equals - line) : length;
        while (nameLength > 0 && IsSpace(line[nameLength - 1])) --nameLength;
        if (!EqualNoCase(line, nameLength, kResultKey)) continue;
        if (equals == nullptr) {
            text = {line + length, 0};
            return true;
        }
        const char* value = equals + 1;
        size_t valueLength = static_cast<size_t>(line + length - value);
        while (valueLength > 0 && IsSpace(*value)) ++value, --valueLength;
        if (valueLength >= 2 && (value[0] == '"' || value[0] == '\'') &&
            value[valueLength - 1] == value[0]) {
            ++value;
            valueLength -= 2;
        }
        text = {value, valueLength};
        return true;
    }
    return false;
}

// Seeds the log with the marker and checks that the log now holds it.
// Returns 0 or the failure code.
bool LogHoldsMarker() {
    ResultText text;
    return ReadResultText(text) && text.size == std::strlen(kNoResultText) &&
           std::memcmp(text.bytes, kNoResultText, text.size) == 0;
}

// Writes a new log that holds only the marker, in place of whatever was there.
bool ReplaceLog() {
    HANDLE file = CreateFileA(kResultLog, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char text[64];
    const int length = std::snprintf(text, sizeof(text), "[%s]\r\n%s=%s\r\n", kResultSection,
                                     kResultKey, kNoResultText);
    DWORD written = 0;
    const bool ok = WriteFile(file, text, static_cast<DWORD>(length), &written, nullptr) &&
                    written == static_cast<DWORD>(length);
    CloseHandle(file);
    return ok;
}

int WriteMarker() {
    if (!WritePrivateProfileStringA(kResultSection, kResultKey, kNoResultText, kResultLog)) {
        const DWORD error = GetLastError();
        return error != 0 ? static_cast<int>(error) : ERROR_WRITE_FAULT;
    }
    if (LogHoldsMarker()) return 0;
    if (!ReplaceLog()) {
        const DWORD error = GetLastError();
        return error != 0 ? static_cast<int>(error) : ERROR_WRITE_FAULT;
    }
    return LogHoldsMarker() ? 0 : ERROR_WRITE_FAULT;
}

// A decimal integer: an optional sign, then one digit or more, and nothing else
// but blanks around them (a quoted value keeps its blanks). Its value wraps
// modulo 2^32 and a minus sign negates it, as the integer read of the profile
// functions does.
bool ParseResult(const ResultText& text, int& result) {
    const char* at = text.bytes;
    const char* const end = at + text.size;
    while (at != end && IsBlank(*at)) ++at;
    const bool negative = at != end && *at == '-';
    if (at != end && (*at == '-' || *at == '+')) ++at;
    if (at == end || *at < '0' || *at > '9') return false;
    uint32_t value = 0;
    for (; at != end && *at >= '0' && *at <= '9'; ++at)
        value = value * 10u + static_cast<uint32_t>(*at - '0');
    while (at != end && IsBlank(*at)) ++at;
    if (at != end) return false;
    if (negative) value = 0u - value;
    result = static_cast<int>(value);
    return true;
}

// One read of the log: the result, kNoResult while there is none, or
// kUnreadableResult (after its message) for a value that is no decimal integer.
int ReadResult() {
    ResultText text;
    if (!ReadResultText(text)) return kNoResult;
    int result = 0;
    if (text.size + 1 < kResultTextCapacity && ParseResult(text, result)) return result;
    PrintLine("Unreadable result in C:\\Kelvane\\setup.log.\n");
    return kUnreadableResult;
}

}  // namespace

int main(int argc, char** argv, char** envp) {
    PrintLine("Starting unattended installation.\n");
    if (!TakeLauncherGuard()) {
        PrintLine("Another setup is running.\n");
        std::printf("Installation failed %d.\n", kSetupRunning);
        return kSetupRunning;
    }
    int status = 0;

    PSECURITY_DESCRIPTOR access = nullptr;
    BOOL created = FALSE;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorA(kInstallDirectoryAccess,
                                                             SDDL_REVISION_1, &access, nullptr)) {
        SECURITY_ATTRIBUTES attributes = {sizeof(attributes), access, FALSE};
        created = CreateDirectoryA(kInstallDirectory, &attributes);
    }
    if (!created) {
        // Taken before printing: the console output may change the last error.
        const DWORD error = GetLastError();
        LocalFree(access);
        // "Already exists" is fine only when what exists is a directory.
        if (error != ERROR_ALREADY_EXISTS || !InstallDirectoryExists()) {
            PrintLine("Error while creating C:\\Kelvane.\n");
            status = static_cast<int>(error);
        }
    } else {
        LocalFree(access);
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
        // own process has ended, but not for ever: a killed installer never does.
        if (status == 0) {
            DWORD waited = 0;
            do {
                Sleep(kPollIntervalMs);
                waited += kPollIntervalMs;
                status = ReadResult();
            } while (status == kNoResult && waited < kResultGraceMs);
            if (status == kNoResult) {
                PrintLine("Setup ended without a result.\n");
                status = kNoResultAfterExit;
            }
        }
        if (status == 0) {
            PrintLine("Installation succeeded.\n");
            return 0;
        }
        if (status == kSetupRunning) PrintLine("Another setup is running.\n");
    }

    std::printf("Installation failed %d.\n", status);
    return status;
}

// uninstall.exe: removes the install of the product that setup.exe made.
//
//   uninstall [-s] [-f2<log path>]
//
//   -s        silent: no window and no question (/S works as well)
//   -f2PATH   write the result into the INI file PATH: key ResultCode of section
//             [ResponseResult], as setup.exe does
//
// It does all its work in its own process and ends when it is done, with the
// result as its exit code and in the log, so a script can wait for it and trust
// what it says. (An NSIS uninstaller restarts itself from the temporary folder
// and ends at once; setup.exe, which is one, installs this program instead.)
//
// The install it removes is the one the product key records (InstallPath, or
// the Add/Remove Programs entry's InstallLocation when the key is gone). That
// record is trusted only when it is absolute (X:\...), canonical, and names a
// folder that holds this product's uninstaller and manifest of installed files
// (install-manifest.ini, see install_files.h); the current folder never
// matters. It acts only when it is that install's own uninstaller: a copy
// elsewhere, or one left in the folder of an earlier install, refuses and
// changes nothing. It removes the files the manifest lists while their size
// and SHA-256 are still those recorded (a file changed since, or one that was
// there before the product and kept, stays), the installer's own leftovers
// (NAME~glintfx-new, NAME~glintfx-old), the folders the installer created
// while they are empty, the class keys while they name that install's
// glintfx.dll, the product key and the Add/Remove Programs entry. A file in
// use is removed at the next restart. Its own file, in use while it runs, is
// moved into the temporary folder and removed from there at the next restart.
// It does not run while a setup or another uninstall does (one mutex for all).
//
// On 64-bit Windows it removes the x64 half as well: the x64 server is
// unregistered by the 64-bit regsvr32 while the 64-bit view's class names the
// install's x64\glintfx.dll, and that view's class keys and product key go
// too; its files are in the manifest with the others.
//
// Result codes:
//   0   removed
//   1   cancelled by the user (interactive only)
//   8   removed, but DllUnregisterServer (of either server) reported a failure
//   9   refused: not in the folder of the recorded install, none is recorded,
//       or the record cannot be trusted (relative, not canonical, no
//       uninstaller or manifest of this product there)
//   10  removed, but a file in use (glintfx.dll held by an application, say)
//       goes only at the next restart
//   11  a file can neither be removed nor scheduled for removal at restart
//   14  another setup or uninstall of the product is running; nothing changed
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "glintfx_product.h"
#include "install_files.h"

#define GLINTFX_WIDE2(text) L##text
#define GLINTFX_WIDE(text) GLINTFX_WIDE2(text)

namespace {

const wchar_t kProductName[] = GLINTFX_WIDE(GLINTFX_PRODUCT_NAME);
const wchar_t kVendorKey[] = GLINTFX_WIDE("SOFTWARE\\") GLINTFX_WIDE(GLINTFX_VENDOR);
const wchar_t kClassKey[] = L"CLSID\\{98B3CCC1-5205-11D2-82BF-00A0C9A39C42}";
const wchar_t kUninstallKeyBase[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const wchar_t kNewSuffix[] = L"~glintfx-new";
const wchar_t kOldSuffix[] = L"~glintfx-old";

using glint::install::FileDigest;
using glint::install::IniKeys;
using glint::install::IniString;
using glint::install::kManifestName;

enum Result {
    kRemoved = 0,
    kCancelled = 1,
    kUnregisterFailed = 8,
    kNotThisInstall = 9,
    kRemovedAtRestart = 10,
    kNotRemovable = 11,
    kSetupRunning = 14,
};

struct Options {
    bool silent = false;
    std::wstring logPath;
};

// Blank-separated tokens; double quotes group blanks into a token and are
// dropped, as setup.exe reads its command line.
Options ParseCommandLine(const wchar_t* line) {
    // The program's own name first: quoted, or up to the first blank.
    if (*line == L'"') {
        ++line;
        while (*line && *line != L'"') ++line;
        if (*line) ++line;
    } else {
        while (*line && *line != L' ' && *line != L'\t') ++line;
    }
    Options options;
    while (*line) {
        while (*line == L' ' || *line == L'\t') ++line;
        if (!*line) break;
        std::wstring token;
        bool quoted = false;
        for (; *line && (quoted || (*line != L' ' && *line != L'\t')); ++line) {
            if (*line == L'"')
                quoted = !quoted;
            else
                token += *line;
        }
        if (token == L"-s" || token == L"/S")
            options.silent = true;
        else if (token.compare(0, 3, L"-f2") == 0)
            options.logPath = token.substr(3);
    }
    return options;
}

// VIEW is 0 for this process's registry view, KEY_WOW64_64KEY for the 64-bit one.
std::wstring ReadString(HKEY root, const std::wstring& key, const wchar_t* name, REGSAM view = 0) {
    HKEY handle;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | view, &handle) != ERROR_SUCCESS)
        return {};
    wchar_t value[MAX_PATH * 2] = {};
    DWORD type = 0, size = sizeof(value) - sizeof(wchar_t);
    const LONG status =
        RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(handle);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
    return value;
}

// The full, long form of a path without trailing backslashes, so that two
// spellings of one folder compare equal (without regard to case).
std::wstring Canonical(const std::wstring& path) {
    if (path.empty()) return {};
    wchar_t full[MAX_PATH * 2];
    std::wstring result = path;
    DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH * 2, full, nullptr);
    if (length > 0 && length < MAX_PATH * 2) result = full;
    length = GetLongPathNameW(result.c_str(), full, MAX_PATH * 2);
    if (length > 0 && length < MAX_PATH * 2) result = full;
    while (!result.empty() && result.back() == L'\\') result.pop_back();
    return result;
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
    return !a.empty() && lstrcmpiW(Canonical(a).c_str(), Canonical(b).c_str()) == 0;
}

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring ModulePath() {
    wchar_t path[MAX_PATH * 2];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
    return std::wstring(path, length);
}

std::wstring Folder(const std::wstring& path) {
    const size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

class Uninstaller {
  public:
    Uninstaller(std::wstring folder) : folder_(std::move(folder)) {}

    // Runs the installed glintfx.dll's DllUnregisterServer while the class is
    // this install's, then removes the keys directly whatever it did.
    void RemoveRegistration() {
        const std::wstring dll = folder_ + L"\\glintfx.dll";
        const std::wstring server =
            ReadString(HKEY_CLASSES_ROOT, std::wstring(kClassKey) + L"\\InprocServer32", nullptr);
        if (server.empty() || SamePath(server, dll)) {
            // The product key still exists, so DllUnregisterServer removes the
            // class keys and the product key and succeeds.
            if (!Unregister(dll)) unregisterFailed_ = true;
            RegDeleteTreeW(HKEY_CLASSES_ROOT, kClassKey);
            RegDeleteKeyW(HKEY_CLASSES_ROOT, kClassKey);
        }
        const std::wstring product = std::wstring(kVendorKey) + L"\\" + kProductName;
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, product.c_str());
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, product.c_str());
        DeleteKeyIfEmpty(HKEY_LOCAL_MACHINE, kVendorKey);
        const std::wstring entry = std::wstring(kUninstallKeyBase) + kProductName;
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, entry.c_str());
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, entry.c_str());
        if (Running64BitWindows()) RemoveRegistration64();
    }

    // The x64 server's registration and the product key's copy in the 64-bit
    // view. This 32-bit process cannot load the x64 server, so the 64-bit
    // regsvr32 unregisters it.
    void RemoveRegistration64() {
        const std::wstring dll = folder_ + L"\\x64\\glintfx.dll";
        const std::wstring server =
            ReadString(HKEY_CLASSES_ROOT, std::wstring(kClassKey) + L"\\InprocServer32", nullptr,
                       KEY_WOW64_64KEY);
        if (server.empty() || SamePath(server, dll)) {
            if (Exists(dll) && !RunNativeRegsvr32(dll)) unregisterFailed_ = true;
            DeleteTree64(HKEY_CLASSES_ROOT, kClassKey);
        }
        DeleteTree64(HKEY_LOCAL_MACHINE, (std::wstring(kVendorKey) + L"\\" + kProductName).c_str());
        DeleteKeyIfEmpty(HKEY_LOCAL_MACHINE, kVendorKey, KEY_WOW64_64KEY);
    }

    // Removes what the manifest lists (and an interrupted setup's journal,
    // when it names this folder), then the manifest itself.
    void RemoveFiles() {
        // Out of the folder, so that it can go when this was started from there.
        wchar_t temporary[MAX_PATH + 1];
        if (GetTempPathW(MAX_PATH + 1, temporary) > 0) SetCurrentDirectoryW(temporary);
        const std::wstring self = ModulePath();
        const std::wstring manifest = folder_ + L"\\" + kManifestName;
        const std::wstring journal = glint::install::JournalPath();
        const bool journalHere =
            !journal.empty() && SameFolder(IniString(journal, L"run", L"folder"), folder_);
        for (const std::wstring& name : IniKeys(manifest, L"files")) {
            if (name == kManifestName) continue;
            const std::wstring path = folder_ + L"\\" + name;
            RemoveLeftovers(path);
            if (!Exists(path)) continue;
            if (IniString(manifest, L"kept", name.c_str()) == L"1") continue;
            const std::wstring recorded = IniString(manifest, L"files", name.c_str());
            // A file changed since it was installed is no longer the product's.
            if (recorded.empty() || FileDigest(path) != recorded) {
                kept_ = true;
                continue;
            }
            Remove(path, self);
        }
        if (journalHere) {
            for (const std::wstring& name : IniKeys(journal, L"files"))
                RemoveLeftovers(folder_ + L"\\" + name);
            DeleteFileW(journal.c_str());
            RemoveDirectoryW(Folder(journal).c_str());
            RemoveDirectoryW(Folder(Folder(journal)).c_str());
        }
        const bool createdHere = IniString(manifest, L"folders", L".") == L"created";
        const int parents = GetPrivateProfileIntW(L"folders", L"parents", 0, manifest.c_str());
        std::vector<std::wstring> folders;
        // Inner folders first.
        for (const wchar_t* name : {L"include", L"examples", L"x64\\examples", L"x64"})
            if (IniString(manifest, L"folders", name) == L"created")
                folders.push_back(folder_ + L"\\" + name);
        RemoveLeftovers(manifest);
        if (!DeleteFileW(manifest.c_str())) RemoveAtRestart(manifest);
        if (createdHere) {
            folders.push_back(folder_);
            std::wstring parent = folder_;
            for (int i = 0; i < parents && i < 64; ++i) {
                parent = Folder(parent);
                if (parent.size() <= 3) break;  // never a drive's root
                folders.push_back(parent);
            }
        }
        for (const std::wstring& path : folders) {
            // A folder that holds anything else (the installer's result log,
            // say) stays; one that only waits for a file in use goes with it.
            if (!RemoveDirectoryW(path.c_str()) && atRestart_)
                MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        }
    }

    bool KeptChangedFiles() const { return kept_; }

    int Result() const {
        if (notRemovable_) return kNotRemovable;
        if (atRestart_) return kRemovedAtRestart;
        return unregisterFailed_ ? kUnregisterFailed : kRemoved;
    }

  private:
    static bool Running64BitWindows() {
        BOOL wow64 = FALSE;
        return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
    }

    // "regsvr32 /u /s DLL" from the system's own 64-bit folder (Sysnative,
    // as a 32-bit process names it); true when it succeeded.
    static bool RunNativeRegsvr32(const std::wstring& dll) {
        wchar_t windows[MAX_PATH + 1];
        const UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH + 1);
        if (length == 0 || length > MAX_PATH) return false;
        const std::wstring program = std::wstring(windows) + L"\\Sysnative\\regsvr32.exe";
        std::wstring command = L"\"" + program + L"\" /u /s \"" + dll + L"\"";
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        if (!CreateProcessW(program.c_str(), &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                            nullptr, nullptr, &startup, &process))
            return false;
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 1;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return code == 0;
    }

    // KEY and everything below it, in the 64-bit view.
    static void DeleteTree64(HKEY root, const wchar_t* key) {
        HKEY handle;
        if (RegOpenKeyExW(root, key, 0, KEY_WOW64_64KEY | KEY_READ | KEY_WRITE | DELETE, &handle) ==
            ERROR_SUCCESS) {
            RegDeleteTreeW(handle, nullptr);
            RegCloseKey(handle);
        }
        RegDeleteKeyExW(root, key, KEY_WOW64_64KEY, 0);
    }

    static bool Unregister(const std::wstring& dll) {
        HMODULE module = LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (module == nullptr) return false;
        typedef HRESULT(WINAPI * Entry)();
        const Entry entry = reinterpret_cast<Entry>(
            reinterpret_cast<void*>(GetProcAddress(module, "DllUnregisterServer")));
        const bool ok = entry != nullptr && SUCCEEDED(entry());
        FreeLibrary(module);
        return ok;
    }

    static void DeleteKeyIfEmpty(HKEY root, const wchar_t* key, REGSAM view = 0) {
        HKEY handle;
        if (RegOpenKeyExW(root, key, 0, KEY_READ | view, &handle) != ERROR_SUCCESS) return;
        DWORD subkeys = 1, values = 1;
        RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                         nullptr, nullptr, nullptr, nullptr);
        RegCloseKey(handle);
        if (subkeys == 0 && values == 0) RegDeleteKeyExW(root, key, view, 0);
    }

    // A running program cannot be deleted, but it can be moved: into the
    // temporary folder, from where it goes at the next restart.
    static bool MoveOutOfTheWay(const std::wstring& path) {
        wchar_t folder[MAX_PATH + 1], target[MAX_PATH + 1];
        if (GetTempPathW(MAX_PATH + 1, folder) == 0 ||
            GetTempFileNameW(folder, L"gfx", 0, target) == 0)
            return false;
        if (!MoveFileExW(path.c_str(), target, MOVEFILE_REPLACE_EXISTING)) {
            DeleteFileW(target);
            return false;
        }
        MoveFileExW(target, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        return true;
    }

    void RemoveAtRestart(const std::wstring& path) {
        if (MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
            atRestart_ = true;
        else
            notRemovable_ = true;
    }

    void Remove(const std::wstring& path, const std::wstring& self) {
        if (DeleteFileW(path.c_str())) return;
        if (SamePath(path, self) && MoveOutOfTheWay(path)) return;
        RemoveAtRestart(path);
    }

    // The names setup.exe gives a file while it replaces it.
    void RemoveLeftovers(const std::wstring& path) {
        for (const wchar_t* suffix : {kNewSuffix, kOldSuffix}) {
            const std::wstring leftover = path + suffix;
            if (Exists(leftover) && !DeleteFileW(leftover.c_str())) RemoveAtRestart(leftover);
        }
    }

    static bool SameFolder(const std::wstring& a, const std::wstring& b) {
        return !a.empty() && glint::install::SamePathText(a, b);
    }

    std::wstring folder_;
    bool unregisterFailed_ = false;
    bool atRestart_ = false;
    bool notRemovable_ = false;
    bool kept_ = false;
};

int Finish(const Options& options, int result, const std::wstring& message) {
    if (!options.logPath.empty()) {
        wchar_t code[16];
        wsprintfW(code, L"%d", result);
        WritePrivateProfileStringW(L"ResponseResult", L"ResultCode", code, options.logPath.c_str());
        WritePrivateProfileStringW(nullptr, nullptr, nullptr, options.logPath.c_str());
    }
    if (!options.silent && !message.empty())
        MessageBoxW(nullptr, message.c_str(), kProductName,
                    result == kRemoved ? MB_ICONINFORMATION : MB_ICONWARNING);
    return result;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const Options options = ParseCommandLine(GetCommandLineW());
    // Held until the process ends.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, glint::install::kSetupMutexName);
    if (mutex == nullptr || GetLastError() == ERROR_ALREADY_EXISTS)
        return Finish(options, kSetupRunning,
                      L"Another setup or uninstall of " +
                          std::wstring(glint::install::kProductFamily) + L" is running.");
    const std::wstring product = std::wstring(kVendorKey) + L"\\" + kProductName;
    std::wstring folder = ReadString(HKEY_LOCAL_MACHINE, product, L"InstallPath");
    if (folder.empty())
        folder = ReadString(HKEY_LOCAL_MACHINE, std::wstring(kUninstallKeyBase) + kProductName,
                            L"InstallLocation");
    const std::wstring own = Folder(ModulePath());
    if (folder.empty())
        return Finish(options, kNotThisInstall, std::wstring(kProductName) + L" is not installed.");
    const std::wstring untrusted = glint::install::UntrustedFolderReason(folder);
    if (!untrusted.empty())
        return Finish(options, kNotThisInstall,
                      L"The recorded install folder of " + std::wstring(kProductName) + L", " +
                          folder + L", cannot be trusted: " + untrusted +
                          L".\n\nNothing was removed.");
    if (!SamePath(own, folder))
        return Finish(options, kNotThisInstall,
                      std::wstring(kProductName) + L" is installed in " + folder + L", not in " +
                          own + L".\n\nRun " + folder + L"\\uninstall.exe to remove it.");

    if (!options.silent &&
        MessageBoxW(nullptr,
                    (L"Remove " + std::wstring(kProductName) + L" from " + folder +
                     L"?\n\nThe effect server, its registration, the header, the example "
                     L"client and the read-me are removed; other files in the folder stay.")
                        .c_str(),
                    kProductName, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return Finish(options, kCancelled, L"");

    Uninstaller uninstaller(folder);
    uninstaller.RemoveRegistration();
    uninstaller.RemoveFiles();
    const int result = uninstaller.Result();
    std::wstring message = std::wstring(kProductName) + L" was removed.";
    if (result == kUnregisterFailed)
        message +=
            L"\n\nThe server reported a failure while unregistering; its keys were "
            L"removed directly.";
    else if (result == kRemovedAtRestart)
        message += L"\n\nSome files are in use; they are removed when Windows restarts.";
    else if (result == kNotRemovable)
        message = L"Some files of " + std::wstring(kProductName) + L" in " + folder +
                  L" could not be removed.";
    if (uninstaller.KeptChangedFiles())
        message += L"\n\nFiles changed since the installation were kept.";
    return Finish(options, result, message);
}

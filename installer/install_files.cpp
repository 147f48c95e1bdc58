#include "install_files.h"

#include <shlobj.h>
#include <wincrypt.h>

#include <cwchar>

#include "glintfx_product.h"

#define GLINTFX_WIDE2(text) L##text
#define GLINTFX_WIDE(text) GLINTFX_WIDE2(text)

namespace glint::install {

const wchar_t kManifestName[] = L"install-manifest.ini";
const wchar_t kUninstallerName[] = L"uninstall.exe";
const wchar_t kProductFamily[] = GLINTFX_WIDE(GLINTFX_PRODUCT_FAMILY);
const wchar_t kSetupMutexName[] =
    L"Global\\" GLINTFX_WIDE(GLINTFX_VENDOR) L" " GLINTFX_WIDE(GLINTFX_PRODUCT_FAMILY) L" setup";

namespace {

const wchar_t kSessionManagerKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const wchar_t kPendingValue[] = L"PendingFileRenameOperations";

// A name from the pending list without its decorations: "\??\" before a
// path, "!" before a rename target that may replace a file.
std::wstring PlainPendingName(std::wstring name) {
    if (!name.empty() && name[0] == L'!') name.erase(0, 1);
    if (name.compare(0, 4, L"\\??\\") == 0) name.erase(0, 4);
    return name;
}

}  // namespace

std::wstring FileDigest(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::wstring result;
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    if (CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT) &&
        CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash)) {
        static BYTE buffer[64 * 1024];
        unsigned long long size = 0;
        DWORD got = 0;
        bool ok = true;
        while ((ok = ReadFile(file, buffer, sizeof(buffer), &got, nullptr) != 0) && got > 0) {
            if (!CryptHashData(hash, buffer, got, 0)) {
                ok = false;
                break;
            }
            size += got;
        }
        BYTE digest[32];
        DWORD digestSize = sizeof(digest);
        if (ok && CryptGetHashParam(hash, HP_HASHVAL, digest, &digestSize, 0) &&
            digestSize == sizeof(digest)) {
            wchar_t text[32 + 2 * sizeof(digest) + 1];
            int at = swprintf(text, 32, L"%llu:", size);
            for (BYTE byte : digest) at += swprintf(text + at, 3, L"%02x", byte);
            result = text;
        }
    }
    if (hash) CryptDestroyHash(hash);
    if (provider) CryptReleaseContext(provider, 0);
    CloseHandle(file);
    return result;
}

std::wstring JournalPath() {
    wchar_t common[MAX_PATH];
    if (FAILED(
            SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common)))
        return {};
    return std::wstring(common) + L"\\" GLINTFX_WIDE(GLINTFX_VENDOR) L"\\" + kProductFamily +
           L"\\setup-journal.ini";
}

bool SamePathText(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::wstring IniString(const std::wstring& file, const wchar_t* section, const wchar_t* key) {
    wchar_t value[1024] = {};
    GetPrivateProfileStringW(section, key, L"", value, 1024, file.c_str());
    return value;
}

std::vector<std::wstring> IniKeys(const std::wstring& file, const wchar_t* section) {
    std::vector<wchar_t> names(16 * 1024);
    const DWORD length = GetPrivateProfileStringW(section, nullptr, L"", names.data(),
                                                  static_cast<DWORD>(names.size()), file.c_str());
    std::vector<std::wstring> keys;
    for (DWORD at = 0; at < length && names[at];) {
        keys.emplace_back(names.data() + at);
        at += static_cast<DWORD>(keys.back().size()) + 1;
    }
    return keys;
}

std::wstring UntrustedFolderReason(const std::wstring& folder) {
    const bool drive =
        folder.size() >= 4 &&
        ((folder[0] >= L'A' && folder[0] <= L'Z') || (folder[0] >= L'a' && folder[0] <= L'z')) &&
        folder[1] == L':' && folder[2] == L'\\';
    if (!drive) return L"it is not an absolute path (X:\\folder)";
    wchar_t full[MAX_PATH * 2];
    const DWORD length = GetFullPathNameW(folder.c_str(), MAX_PATH * 2, full, nullptr);
    if (length == 0 || length >= MAX_PATH * 2 || folder.find(L'/') != std::wstring::npos ||
        folder.back() == L'\\' || !SamePathText(full, folder))
        return L"it is not written in its canonical form";
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return L"it is not a folder";
    const std::wstring uninstaller = folder + L"\\" + kUninstallerName;
    const DWORD uninstallerAttributes = GetFileAttributesW(uninstaller.c_str());
    if (uninstallerAttributes == INVALID_FILE_ATTRIBUTES ||
        (uninstallerAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return L"it holds no uninstall.exe";
    const std::wstring manifest = folder + L"\\" + kManifestName;
    if (IniString(manifest, L"product", L"family") != kProductFamily ||
        IniString(manifest, L"files", kUninstallerName).empty())
        return L"it holds no manifest of this product's files";
    return {};
}

namespace {

// The pending list as pairs of names: the source, then the target ("" to
// delete the source). False when there is none.
bool ReadPendingOperations(HKEY key, std::vector<std::wstring>& names) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, kPendingValue, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_MULTI_SZ || size == 0)
        return false;
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 2, L'\0');
    if (RegQueryValueExW(key, kPendingValue, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                         &size) != ERROR_SUCCESS)
        return false;
    const size_t units = size / sizeof(wchar_t);
    for (size_t at = 0; at < units;) {
        std::wstring name(data.data() + at);
        at += name.size() + 1;
        names.push_back(name);
    }
    // A REG_MULTI_SZ ends with an empty string; an empty target is a name too.
    while (names.size() % 2 != 0 && !names.empty() && names.back().empty()) names.pop_back();
    return true;
}

}  // namespace

bool IsPendingDelete(const std::wstring& path) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return false;
    std::vector<std::wstring> names;
    bool pending = false;
    if (ReadPendingOperations(key, names))
        for (size_t i = 0; i + 1 < names.size(); i += 2)
            if (names[i + 1].empty() && SamePathText(PlainPendingName(names[i]), path))
                pending = true;
    RegCloseKey(key);
    return pending;
}

int ClearPendingOperations(const std::wstring& path) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                      &key) != ERROR_SUCCESS)
        return 0;
    std::vector<std::wstring> names;
    if (!ReadPendingOperations(key, names)) {
        RegCloseKey(key);
        return 0;
    }
    std::vector<wchar_t> kept;
    int removed = 0;
    for (size_t i = 0; i + 1 < names.size(); i += 2) {
        const bool deletes = names[i + 1].empty() && SamePathText(PlainPendingName(names[i]), path);
        const bool renamesOnto =
            !names[i + 1].empty() && SamePathText(PlainPendingName(names[i + 1]), path);
        if (deletes || renamesOnto) {
            ++removed;
            continue;
        }
        for (size_t k = i; k < i + 2; ++k) {
            kept.insert(kept.end(), names[k].begin(), names[k].end());
            kept.push_back(L'\0');
        }
    }
    LONG status = ERROR_SUCCESS;
    if (removed > 0) {
        if (kept.empty()) {
            status = RegDeleteValueW(key, kPendingValue);
        } else {
            kept.push_back(L'\0');
            status = RegSetValueExW(key, kPendingValue, 0, REG_MULTI_SZ,
                                    reinterpret_cast<const BYTE*>(kept.data()),
                                    static_cast<DWORD>(kept.size() * sizeof(wchar_t)));
        }
    }
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? removed : -1;
}

bool CreateUnicodeIni(const std::wstring& file) {
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const BYTE mark[2] = {0xFF, 0xFE};
    DWORD written = 0;
    const bool ok = WriteFile(handle, mark, 2, &written, nullptr) && written == 2;
    FlushFileBuffers(handle);
    CloseHandle(handle);
    return ok;
}

}  // namespace glint::install

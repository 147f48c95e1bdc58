// What setup.exe and uninstall.exe agree on about an install folder: which
// files in it are the product's, whether a recorded folder can be trusted, and
// the fixed places of the setup journal and the one-setup-at-a-time mutex.
//
// The manifest, install-manifest.ini in the install folder (UTF-16 INI):
//   [product]  family=<product family>, name=<product name>, version=<x.y>
//   [files]    <relative path>=<size>:<SHA-256, lower-case hex>, one per file
//              the installer put there (uninstall.exe and the manifest's own
//              name included, the manifest without a digest)
//   [kept]     <relative path>=1 for a file that was already there, identical
//              to the package's, before the product was installed: it is not
//              the product's to remove
//   [folders]  <relative folder>=created (. for the install folder itself) and
//              parents=<n>, the number of folders above it that setup created
// A file is the product's when the manifest (or the journal of an interrupted
// setup) lists it; the uninstaller removes a listed file only while its size
// and digest are still those recorded.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace glint::install {

// install-manifest.ini
extern const wchar_t kManifestName[];
// uninstall.exe
extern const wchar_t kUninstallerName[];
// The family's name: "Orvane Lumaweave" (versions of one product share it).
extern const wchar_t kProductFamily[];
// Held by setup.exe and uninstall.exe while they run; one per product family.
extern const wchar_t kSetupMutexName[];

// "<size>:<SHA-256 hex>" of a file, or "" when it cannot be read.
std::wstring FileDigest(const std::wstring& path);

// The journal of the setup that runs, or of one that was interrupted:
// %ProgramData%\<vendor>\<family>\setup-journal.ini. "" when the folder of
// common application data is unknown.
std::wstring JournalPath();

// Why FOLDER may not be taken for an install of this product, or "" when it
// may: it must be absolute (X:\...), canonical (what GetFullPathNameW makes of
// it, without a trailing backslash), and hold this product's uninstaller and
// manifest.
std::wstring UntrustedFolderReason(const std::wstring& folder);

// Reads one INI value ("" when missing).
std::wstring IniString(const std::wstring& file, const wchar_t* section, const wchar_t* key);
// The keys of an INI section, in file order.
std::vector<std::wstring> IniKeys(const std::wstring& file, const wchar_t* section);

// Whether the next restart deletes PATH (PendingFileRenameOperations). Such
// a file is going anyway: an uninstall left it because it was in use.
bool IsPendingDelete(const std::wstring& path);

// Removes what a restart would do to PATH: a scheduled deletion of it, or a
// scheduled rename onto it (PendingFileRenameOperations). Returns how many
// were removed; -1 when the list could not be rewritten.
int ClearPendingOperations(const std::wstring& path);

// Creates FILE as an empty UTF-16 INI file (byte-order mark only), so that
// the profile functions keep every character written into it.
bool CreateUnicodeIni(const std::wstring& file);

// Case-insensitive comparison of two paths as written.
bool SamePathText(const std::wstring& a, const std::wstring& b);

}  // namespace glint::install

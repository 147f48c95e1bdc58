// glintfx_setup.dll: the NSIS plug-in that setup.exe calls for what its script
// cannot do safely itself. Each function takes its arguments from the NSIS
// stack (first argument on top) and pushes one result:
//
//   Digest PATH              "<size>:<SHA-256>" of the file, "" when unreadable
//   Replace SOURCE TARGET    moves SOURCE onto TARGET in one step, replacing it
//                            (MoveFileExW, MOVEFILE_REPLACE_EXISTING |
//                            MOVEFILE_WRITE_THROUGH): "0", or the Win32 error
//   ClearPending PATH        drops what a restart would do to PATH (a scheduled
//                            deletion or a rename onto it): how many, or -1
//   PendingDelete PATH       "1" when the next restart deletes PATH, else "0"
//   Untrusted FOLDER         "" when FOLDER holds an install of this product
//                            that may be trusted, else why not
//   JournalPath              where the setup journal lives
//   CreateUnicodeIni FILE    an empty UTF-16 INI file: "0", or the Win32 error
//   MutexName                the name of the mutex that one setup holds
//
// The plug-in ABI: cdecl functions of (window, string size, variables, stack,
// extra); a stack entry is a link and string_size characters.
#include <windows.h>

#include <string>

#include "install_files.h"

namespace {

struct StackEntry {
    StackEntry* next;
    wchar_t text[1];
};

int stringSize = 1024;
StackEntry** stackTop = nullptr;

std::wstring Pop() {
    if (stackTop == nullptr || *stackTop == nullptr) return {};
    StackEntry* top = *stackTop;
    std::wstring text(top->text);
    *stackTop = top->next;
    GlobalFree(top);
    return text;
}

void Push(const std::wstring& text) {
    if (stackTop == nullptr) return;
    StackEntry* entry = static_cast<StackEntry*>(
        GlobalAlloc(GPTR, sizeof(StackEntry) + static_cast<size_t>(stringSize) * sizeof(wchar_t)));
    if (entry == nullptr) return;
    lstrcpynW(entry->text, text.c_str(), stringSize);
    entry->next = *stackTop;
    *stackTop = entry;
}

void Begin(int size, void* stack) {
    stringSize = size;
    stackTop = static_cast<StackEntry**>(stack);
}

}  // namespace

#define GLINTFX_PLUGIN_FUNCTION(name) \
    extern "C" __declspec(dllexport) void __cdecl name(HWND, int size, wchar_t*, void* stack, void*)

GLINTFX_PLUGIN_FUNCTION(Digest) {
    Begin(size, stack);
    Push(glint::install::FileDigest(Pop()));
}

GLINTFX_PLUGIN_FUNCTION(Replace) {
    Begin(size, stack);
    const std::wstring source = Pop();
    const std::wstring target = Pop();
    const BOOL moved = MoveFileExW(source.c_str(), target.c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    Push(moved ? L"0" : std::to_wstring(GetLastError() ? GetLastError() : ERROR_GEN_FAILURE));
}

GLINTFX_PLUGIN_FUNCTION(ClearPending) {
    Begin(size, stack);
    Push(std::to_wstring(glint::install::ClearPendingOperations(Pop())));
}

GLINTFX_PLUGIN_FUNCTION(PendingDelete) {
    Begin(size, stack);
    Push(glint::install::IsPendingDelete(Pop()) ? L"1" : L"0");
}

GLINTFX_PLUGIN_FUNCTION(Untrusted) {
    Begin(size, stack);
    Push(glint::install::UntrustedFolderReason(Pop()));
}

GLINTFX_PLUGIN_FUNCTION(JournalPath) {
    Begin(size, stack);
    Push(glint::install::JournalPath());
}

GLINTFX_PLUGIN_FUNCTION(CreateUnicodeIni) {
    Begin(size, stack);
    Push(glint::install::CreateUnicodeIni(Pop()) ? L"0" : std::to_wstring(GetLastError()));
}

GLINTFX_PLUGIN_FUNCTION(MutexName) {
    Begin(size, stack);
    Push(glint::install::kSetupMutexName);
}

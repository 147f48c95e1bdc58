/*
 * Opens an effect server, either from a shared library through LoadLibrary or dlopen or through
 * entry points that the program hands over, and obtains objects from it. Load or Linked has to
 * come first, because they fill the function pointers that the other calls go through. CreateHost
 * then goes from the class-object export to a class factory and on to a host, and QueryInterface
 * asks that host for an effect interface. Failures travel back as message text, empty on success.
 * Only Load stores a library handle, so a linked server is never closed.
 */
#include "client/server.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "client/status.h"

namespace glint::client {

namespace {

#ifdef _WIN32
void* OpenLibrary(const std::string& path, std::string* error) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr)
        *error = path + ": cannot be loaded (error " + std::to_string(GetLastError()) + ")";
    return reinterpret_cast<void*>(module);
}
void* Symbol(void* handle, const char* name) {
    // Through void*: GetProcAddress's FARPROC is no function type of its own.
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void CloseLibrary(void* handle) {
    FreeLibrary(static_cast<HMODULE>(handle));
}
#else
void* OpenLibrary(const std::string& path, std::string* error) {
    // Clears any older error, so that the dlerror() after a failed dlopen describes this call.
    dlerror();
    // RTLD_NOW resolves undefined symbols here, so a library with a missing dependency fails in
    // Load and not in the middle of a later call. RTLD_LOCAL keeps its exports out of symbol
    // lookup for libraries loaded afterwards.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* text = dlerror();
        std::string detail = text != nullptr ? text : "cannot be loaded";
        // dlerror() usually starts with the path already.
        if (detail.compare(0, path.size(), path) != 0) detail = path + ": " + detail;
        *error = detail;
    }
    return handle;
}
void* Symbol(void* handle, const char* name) {
    return dlsym(handle, name);
}
void CloseLibrary(void* handle) {
    dlclose(handle);
}
#endif

}  // namespace

// Without a DllCanUnloadNow export, or with an answer other than S_OK, the library stays mapped,
// so objects that outlive this Server still have their code.
Server::~Server() {
    // Unload only when the server says that nothing of it is in use.
    if (handle_ != nullptr && canUnloadNow_ != nullptr && canUnloadNow_() == S_OK) Unload();
}

std::string Server::Load(const std::string& path) {
    std::string error;
    void* handle = OpenLibrary(path, &error);
    if (handle == nullptr) return error;
    auto classObjectEntry =
        reinterpret_cast<GlintDllGetClassObjectFn>(Symbol(handle, "DllGetClassObject"));
    if (classObjectEntry == nullptr) {
        CloseLibrary(handle);
        return path + ": no DllGetClassObject export; not a glintfx library";
    }
    // Members are written only from here on, so a failed Load leaves the Server as it was.
    handle_ = handle;
    getClassObject_ = classObjectEntry;
    // This export and the next may be absent: a null pointer here makes the destructor leave the
    // library loaded, a null describeKernel_ makes KernelReport return "".
    canUnloadNow_ = reinterpret_cast<GlintDllCanUnloadNowFn>(Symbol(handle, "DllCanUnloadNow"));
    describeKernel_ =
        reinterpret_cast<uint32_t (*)(char*, uint32_t)>(Symbol(handle, "GlintfxDescribeKernel"));
    return "";
}

std::string Server::KernelReport() const {
    if (describeKernel_ == nullptr) return "";
    char text[256];
    describeKernel_(text, sizeof text);
    return text;
}

void Server::Linked(GlintDllGetClassObjectFn classObjectEntry,
                    GlintDllCanUnloadNowFn canUnloadNowEntry) {
    getClassObject_ = classObjectEntry;
    canUnloadNow_ = canUnloadNowEntry;
}

// Clears the entry points together with the handle, so that loaded() turns false and CreateHost
// refuses instead of calling into unmapped code. Interface pointers obtained from the library must
// be released before this, since even Release runs code inside it.
void Server::Unload() {
    if (handle_ != nullptr) CloseLibrary(handle_);
    handle_ = nullptr;
    getClassObject_ = nullptr;
    canUnloadNow_ = nullptr;
    describeKernel_ = nullptr;
}

std::string Server::CreateHost(ComPtr<IUnknown>* host) const {
    if (getClassObject_ == nullptr) return "no server is loaded";
    void* factoryOut = nullptr;
    HRESULT hr = getClassObject_(CLSID_GlintEffects, IID_IClassFactory, &factoryOut);
    if (FAILED(hr)) return CallFailure("DllGetClassObject", hr);
    if (factoryOut == nullptr) return "DllGetClassObject returned no class factory";
    ComPtr<IClassFactory> factory(static_cast<IClassFactory*>(factoryOut));
    void* hostOut = nullptr;
    hr = factory->CreateInstance(nullptr, IID_IUnknown, &hostOut);
    if (FAILED(hr)) return CallFailure("CreateInstance", hr);
    if (hostOut == nullptr) return "CreateInstance returned no object";
    *host = ComPtr<IUnknown>(static_cast<IUnknown*>(hostOut));
    return "";
}

// Clears *out first, so that the null check after a successful HRESULT also catches a server that
// wrote nothing. The host must not be null.
std::string Server::QueryInterface(IUnknown* host, const IID& iid, const char* iidName,
                                   void** out) {
    *out = nullptr;
    HRESULT hr = host->QueryInterface(iid, out);
    std::string call = std::string("QueryInterface(") + iidName + ")";
    if (FAILED(hr)) return CallFailure(call, hr);
    if (*out == nullptr) return call + " returned no object";
    return "";
}

}  // namespace glint::client

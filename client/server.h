// The road from a client to an effect: the server's DllGetClassObject (from a
// library loaded with dlopen or LoadLibrary, or linked in), the class factory of
// CLSID_GlintEffects, an effect host and the host's effect interfaces.
//
// Every fallible call returns a message, empty when it worked: the same words for
// every front door ("CreateInstance failed: 0x80004005 (E_FAIL)").
#ifndef GLINTFX_CLIENT_SERVER_H
#define GLINTFX_CLIENT_SERVER_H

#include <cstdint>
#include <string>

#include "client/com_ptr.h"
#include "glintfx.h"

namespace glint::client {

// The interface id of an effect interface and its name for messages.
template <class T>
struct EffectInterface;
template <>
struct EffectInterface<IPaletteNoiseEffect> {
    static const IID& Id() { return IID_IPaletteNoiseEffect; }
    static constexpr const char* kName = "IID_IPaletteNoiseEffect";
};
template <>
struct EffectInterface<IDisplacementEffect> {
    static const IID& Id() { return IID_IDisplacementEffect; }
    static constexpr const char* kName = "IID_IDisplacementEffect";
};

class Server {
  public:
    // A server that is not loaded: every call fails until Load or Linked.
    Server() = default;
    // Unloads a loaded library, when its DllCanUnloadNow says that nothing of it
    // is in use.
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Loads the library at `path` (a name without a slash is searched by the
    // system's loader) and finds its DllGetClassObject. Messages:
    // "<path>: <the loader's words>", "<path>: no DllGetClassObject export; not
    // a glintfx library".
    std::string Load(const std::string& path);
    // The server linked into this program (its exports, or a stand-in).
    void Linked(GlintDllGetClassObjectFn classObjectEntry,
                GlintDllCanUnloadNowFn canUnloadNowEntry);

    bool loaded() const { return getClassObject_ != nullptr; }
    // Unloads a library that Load loaded, whatever DllCanUnloadNow says.
    void Unload();

    // DllGetClassObject(CLSID_GlintEffects, IID_IClassFactory), then the
    // factory's CreateInstance(nullptr, IID_IUnknown).
    std::string CreateHost(ComPtr<IUnknown>* host) const;

    // host->QueryInterface for an effect interface.
    template <class T>
    static std::string QueryEffect(const ComPtr<IUnknown>& host, ComPtr<T>* effect) {
        void* out = nullptr;
        std::string failure =
            QueryInterface(host.get(), EffectInterface<T>::Id(), EffectInterface<T>::kName, &out);
        if (failure.empty()) *effect = ComPtr<T>(static_cast<T*>(out));
        return failure;
    }

    // A new host and one effect of it; the effect's reference keeps the host.
    template <class T>
    std::string CreateEffect(ComPtr<T>* effect) const {
        ComPtr<IUnknown> host;
        std::string failure = CreateHost(&host);
        return failure.empty() ? QueryEffect(host, effect) : failure;
    }

    // The loaded library's report of the kernel in force (GlintfxDescribeKernel,
    // glintfx.h), or "" where it has none: glintfx.dll, which exports only its
    // four entry points, an older library, a server linked in.
    std::string KernelReport() const;

  private:
    static std::string QueryInterface(IUnknown* host, const IID& iid, const char* iidName,
                                      void** out);

    void* handle_ = nullptr;
    uint32_t (*describeKernel_)(char* text, uint32_t capacity) = nullptr;
    GlintDllGetClassObjectFn getClassObject_ = nullptr;
    GlintDllCanUnloadNowFn canUnloadNow_ = nullptr;
};

}  // namespace glint::client

#endif

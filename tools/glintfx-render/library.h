// Loading libglintfx.so the way any client does: dlopen, then the exported
// DllGetClassObject, the class factory and the effect host.
#ifndef GLINTFX_RENDER_LIBRARY_H
#define GLINTFX_RENDER_LIBRARY_H

#include <string>
#include <utility>
#include <vector>

#include "glintfx.h"

namespace glint::render {

// Holds one COM reference and releases it.
template <class T>
class Ref {
  public:
    Ref() = default;
    explicit Ref(T* p) : p_(p) {}
    ~Ref() { reset(); }
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

    void reset() {
        if (p_ != nullptr) std::exchange(p_, nullptr)->Release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

  private:
    T* p_ = nullptr;
};

// Where the library is looked for, in order, when neither --library nor
// $GLINTFX_LIBRARY names it: libglintfx.so next to the executable and in
// ../lib beside it, the build tree's library (when the tool was built with
// it), and last the bare name for the dynamic loader's own search.
std::vector<std::string> LibraryCandidates(const std::string& executableDir);

// The directory of the running executable, or "" when it cannot be told.
std::string ExecutableDir();

class GlintLibrary {
  public:
    // Loads `path` when it is not empty, else $GLINTFX_LIBRARY when set, else
    // the first candidate that exists. Throws a ToolError naming the file (or every candidate
    // tried).
    explicit GlintLibrary(const std::string& path);
    ~GlintLibrary();
    GlintLibrary(const GlintLibrary&) = delete;
    GlintLibrary& operator=(const GlintLibrary&) = delete;

    const std::string& path() const { return path_; }

    // DllGetClassObject(CLSID_GlintEffects, IID_IClassFactory), then the
    // factory's CreateInstance(nullptr, IID_IUnknown). Throws on a failed call.
    Ref<IUnknown> CreateHost();

  private:
    void Open(const std::string& path);

    std::string path_;
    void* handle_ = nullptr;
    GlintDllGetClassObjectFn getClassObject_ = nullptr;
    GlintDllCanUnloadNowFn canUnloadNow_ = nullptr;
};

// host->QueryInterface(iid); `iidName` names the id in the failure message.
template <class T>
Ref<T> QueryEffect(const Ref<IUnknown>& host, REFIID iid, const char* iidName);

}  // namespace glint::render

#endif

// Owns one reference to an interface and releases it.
#ifndef GLINTFX_CLIENT_COM_PTR_H
#define GLINTFX_CLIENT_COM_PTR_H

#include <utility>

namespace glint::client {

template <class T>
class ComPtr {
  public:
    ComPtr() = default;
    // Takes over the reference that `p` holds.
    explicit ComPtr(T* p) : p_(p) {}
    ~ComPtr() { reset(); }
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;

    void reset() {
        if (p_ != nullptr) std::exchange(p_, nullptr)->Release();
    }
    // Gives the reference up without releasing it.
    T* release() { return std::exchange(p_, nullptr); }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

  private:
    T* p_ = nullptr;
};

}  // namespace glint::client

#endif

// The effect objects of the linked-in server: a reference holder, the walk from
// DllGetClassObject to an effect, and the words for a failed call.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "glintfx.h"

namespace glint::python {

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

  private:
    T* p_ = nullptr;
};

// "<call> failed: 0x80070057 (E_INVALIDARG)", as the tool says it.
std::string CallFailure(const char* call, HRESULT status);

// A new effect object with the server's defaults; throws std::runtime_error
// with CallFailure's words when the server refuses.
Ref<IPaletteNoiseEffect> NewPaletteEffect();
Ref<IDisplacementEffect> NewDisplacementEffect();

}  // namespace glint::python

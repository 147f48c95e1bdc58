/*
 * Creates effect objects through the COM entry points of the linked-in server and puts failed
 * calls into words. NewEffect goes from class factory to IUnknown to the wanted interface, and
 * Check turns a failure at any step into an exception. The define must precede the include for the
 * header to see it.
 */
#define GLINTFX_DEFINE_GUIDS
#include "python/ext/com.h"

#include <stdexcept>

namespace glint::python {
namespace {

// The cast to unsigned lets failure codes, negative as HRESULT, match the hexadecimal labels.
const char* StatusName(HRESULT status) {
    switch (static_cast<uint32_t>(status)) {
        case 0x00000000u:
            return "S_OK";
        case 0x00000001u:
            return "S_FALSE";
        case 0x80004002u:
            return "E_NOINTERFACE";
        case 0x80004003u:
            return "E_POINTER";
        case 0x80004005u:
            return "E_FAIL";
        case 0x8007000Eu:
            return "E_OUTOFMEMORY";
        case 0x80070057u:
            return "E_INVALIDARG";
        case 0x80040110u:
            return "CLASS_E_NOAGGREGATION";
        case 0x80040111u:
            return "CLASS_E_CLASSNOTAVAILABLE";
    }
    return "unknown status";
}

// FAILED tests the sign alone, so S_FALSE passes as success.
void Check(const char* call, HRESULT status) {
    if (FAILED(status)) throw std::runtime_error(CallFailure(call, status));
}

// Each Ref owns the reference its call returned, so the factory and the IUnknown are released on
// return and also when a later step throws. QueryInterface adds a reference of its own, which the
// result keeps.
template <class T>
Ref<T> NewEffect(REFIID iid) {
    void* out = nullptr;
    Check("DllGetClassObject", DllGetClassObject(CLSID_GlintEffects, IID_IClassFactory, &out));
    Ref<IClassFactory> factory(static_cast<IClassFactory*>(out));
    out = nullptr;
    Check("CreateInstance", factory->CreateInstance(nullptr, IID_IUnknown, &out));
    Ref<IUnknown> host(static_cast<IUnknown*>(out));
    out = nullptr;
    Check("QueryInterface", host->QueryInterface(iid, &out));
    return Ref<T>(static_cast<T*>(out));
}

}  // namespace

std::string CallFailure(const char* call, HRESULT status) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X",
                  static_cast<unsigned>(static_cast<uint32_t>(status)));
    return std::string(call) + " failed: " + code + " (" + StatusName(status) + ")";
}

Ref<IPaletteNoiseEffect> NewPaletteEffect() {
    return NewEffect<IPaletteNoiseEffect>(IID_IPaletteNoiseEffect);
}

Ref<IDisplacementEffect> NewDisplacementEffect() {
    return NewEffect<IDisplacementEffect>(IID_IDisplacementEffect);
}

}  // namespace glint::python

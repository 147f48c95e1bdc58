// Helpers for tests of COM objects. Each reports failures at the caller's line.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "glintfx.h"

namespace glint::test {

// The object's current reference count: AddRef, then Release, which returns it.
inline ULONG GetRefcountAt(IUnknown* object, int line) {
    SCOPED_TRACE(testing::Message() << "get_refcount at line " << line);
    object->AddRef();
    return object->Release();
}
#define GET_REFCOUNT(object) ::glint::test::GetRefcountAt(object, __LINE__)

// Queries object for iid. A supported interface must be handed out (S_OK, not
// null); the reference it carries is released at once. An unsupported one must be
// refused with E_NOINTERFACE and a null out pointer.
inline void CheckInterfaceAt(IUnknown* object, const IID& iid, bool supported, int line) {
    SCOPED_TRACE(testing::Message() << "check_interface at line " << line);
    void* out = reinterpret_cast<void*>(uintptr_t{0xDEADBEEF});
    const HRESULT status = object->QueryInterface(iid, &out);
    if (supported) {
        EXPECT_EQ(status, S_OK) << std::hex << "status 0x" << status;
        ASSERT_NE(out, nullptr);
        static_cast<IUnknown*>(out)->Release();
    } else {
        EXPECT_EQ(status, E_NOINTERFACE) << std::hex << "status 0x" << status;
        EXPECT_EQ(out, nullptr);
    }
}
#define CHECK_INTERFACE(object, iid, supported) \
    ::glint::test::CheckInterfaceAt(object, iid, supported, __LINE__)

inline bool SameIid(const IID& a, const IID& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace glint::test

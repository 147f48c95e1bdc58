// The packed-register state as a test sees it. The MMX registers alias the x87
// registers: any packed instruction marks them all in use, and only emms empties
// them again, so a renderer that forgets emms leaves a tag word other than 0xFFFF
// and breaks the floating-point code of its caller.
//
// CheckedRender calls an effect's Render and then checks the tag word, so that
// each per-kernel run of a suite (the .mmx one above all) catches a missing emms.
// It bites in the i686 build: an x86-64 compiler carries the MMX intrinsics out
// in SSE registers, which leave the tag word alone.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>

namespace glint::test {

#if defined(__i386__) || defined(__x86_64__)
#define GLINTFX_TEST_HAVE_X87 1
// 0xFFFF when every x87 register is empty.
inline uint16_t X87TagWord() {
    unsigned char env[28];
    asm volatile("fnstenv %0" : "=m"(env));
    asm volatile("fldenv %0" : : "m"(env));  // fnstenv masked the exceptions
    uint16_t tag;
    std::memcpy(&tag, env + 8, sizeof tag);
    return tag;
}
// What a packed instruction without emms leaves behind; for the tests of the check.
// No clobber is named: the i686 build forbids mm0 in clobber lists (-mno-mmx), and
// no code of the tests keeps a value in an MMX register.
inline void DirtyPackedState() {
    asm volatile("pxor %mm0, %mm0");
}
inline void EmptyPackedState() {
    asm volatile("emms");
}
#endif

// True where there are no packed registers.
inline bool PackedStateEmpty() {
#ifdef GLINTFX_TEST_HAVE_X87
    return X87TagWord() == 0xFFFF;
#else
    return true;
#endif
}

// fx.Render(args...), then a check that the packed-register state is empty again.
template <class Effect, class... Args>
HRESULT CheckedRender(Effect& fx, Args&&... args) {
    const HRESULT status = fx.Render(std::forward<Args>(args)...);
    EXPECT_TRUE(PackedStateEmpty()) << "Render left the packed-register state in use";
    return status;
}

}  // namespace glint::test

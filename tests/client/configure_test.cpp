// ApplyRect, the rectangle and the picture around it, on both effects: what a
// front door with buffers of its own (any pitch) gets from it.
#include "client/configure.h"

#include <gtest/gtest.h>

#include <vector>

#include "client/server.h"
#include "server/exports.h"

namespace glint::client {
namespace {

constexpr int kWidth = 8, kHeight = 6;
constexpr int kPitch = kWidth + 3;  // pixels per destination row, padding included
constexpr uint32_t kUntouched = 0x12345678u;

template <class Interface>
ComPtr<Interface> NewEffect() {
    Server server;
    server.Linked(DllGetClassObject, DllCanUnloadNow);
    ComPtr<Interface> fx;
    EXPECT_EQ(server.CreateEffect(&fx), "");
    return fx;
}

bool Inside(const Rect& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// The indices have the destination's pitch: at amplitude 0 the effect maps
// whole destination rows, padding included.
struct PaletteCase {
    std::vector<uint8_t> indices = std::vector<uint8_t>(kPitch * kHeight);
    std::vector<uint32_t> palette = std::vector<uint32_t>(256);
    PaletteNoiseSettings s;
    PaletteCase() {
        for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(i * 5);
        for (int i = 0; i < 256; ++i) palette[i] = 0xFF000000u | (i * 0x010101u);
        s.amplitude = 9;
    }
    PalettePicture Picture() const {
        PalettePicture p;
        p.width = kWidth;
        p.height = kHeight;
        p.indices = indices.data();
        p.palette = palette.data();
        return p;
    }
    // Frame 5 of the whole frame, configured without a rectangle.
    std::vector<uint32_t> Whole() const {
        auto fx = NewEffect<IPaletteNoiseEffect>();
        PaletteNoiseSettings whole = s;
        whole.rect.reset();
        std::vector<uint32_t> frame(kWidth * kHeight);
        EXPECT_EQ(Configure(fx.get(), whole, Picture(), nullptr), "");
        EXPECT_EQ(fx->Render(5, frame.data(), kWidth * 4, indices.data(), kPitch), S_OK);
        return frame;
    }
};

// Prefilled: the plain picture outside the rectangle, the noise inside it, the
// settings' amplitude and rectangle left on the effect; not prefilled: the
// destination keeps its pixels outside.
TEST(ApplyRect, PaletteEffectWithAndWithoutPrefill) {
    for (bool prefill : {true, false}) {
        PaletteCase c;
        c.s.rect = Rect{2, 1, 7, 4};
        const std::vector<uint32_t> whole = c.Whole();
        auto fx = NewEffect<IPaletteNoiseEffect>();
        PaletteNoiseSettings unboxed = c.s;
        unboxed.rect.reset();
        ASSERT_EQ(Configure(fx.get(), unboxed, c.Picture(), nullptr), "");
        std::vector<uint32_t> frame(kPitch * kHeight, kUntouched);
        const RenderBuffers b{frame.data(), kPitch * 4, c.indices.data(), kPitch};
        ASSERT_EQ(ApplyRect(fx.get(), c.s, kWidth, kHeight, b, prefill), "");
        int32_t amplitude = 0;
        GlintRect rect{};
        fx->GetAmplitude(&amplitude);
        fx->GetRect(&rect);
        EXPECT_EQ(amplitude, 9);
        EXPECT_EQ((std::vector<int32_t>{rect.left, rect.top, rect.right, rect.bottom}),
                  (std::vector<int32_t>{2, 1, 7, 4}));
        ASSERT_EQ(fx->Render(5, frame.data(), kPitch * 4, c.indices.data(), kPitch), S_OK);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const uint32_t got = frame[y * kPitch + x];
                const uint32_t expected = Inside(*c.s.rect, x, y) ? whole[y * kWidth + x]
                                          : prefill ? c.palette[c.indices[y * kPitch + x]]
                                                    : kUntouched;
                ASSERT_EQ(got, expected) << "prefill " << prefill << " at " << x << "," << y;
            }
        }
    }
}

// Without a rectangle nothing is called: no buffers are needed and the effect
// keeps the whole frame.
TEST(ApplyRect, NoRectangleCallsNothing) {
    PaletteCase c;
    auto fx = NewEffect<IPaletteNoiseEffect>();
    ASSERT_EQ(Configure(fx.get(), c.s, c.Picture(), nullptr), "");
    EXPECT_EQ(ApplyRect(fx.get(), c.s, kWidth, kHeight, RenderBuffers{}, true), "");
    GlintRect rect{};
    fx->GetRect(&rect);
    EXPECT_EQ(rect.right, kWidth);
    EXPECT_EQ(rect.bottom, kHeight);
}

// The displacement effect's picture around the rectangle is the source itself
// (both fields off), whatever its offsets; a failing call is named.
TEST(ApplyRect, DisplacementEffectPrefillsTheSource) {
    std::vector<uint32_t> source(kWidth * kHeight);
    for (size_t i = 0; i < source.size(); ++i) source[i] = 0xFF000000u | static_cast<uint32_t>(i);
    DisplacementSettings s;
    s.offset = {3, -2};
    s.rect = Rect{1, 2, 5, 6};
    auto fx = NewEffect<IDisplacementEffect>();
    DisplacementSettings unboxed = s;
    unboxed.rect.reset();
    ASSERT_EQ(Configure(fx.get(), unboxed, DisplacementPicture{kWidth, kHeight, source.data()},
                        kWidth, kHeight, nullptr),
              "");
    std::vector<uint32_t> frame(kPitch * kHeight, kUntouched);
    const RenderBuffers b{frame.data(), kPitch * 4, source.data(), kWidth * 4};
    ASSERT_EQ(ApplyRect(fx.get(), s, kWidth, kHeight, b, true), "");
    int32_t u = 0, v = 0;
    fx->GetAmplitude(&u, &v);
    EXPECT_EQ(u, 6);
    EXPECT_EQ(v, 6);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            ASSERT_EQ(frame[y * kPitch + x], source[y * kWidth + x]) << x << "," << y;

    s.rect = Rect{0, 0, kWidth + 1, kHeight};  // wider than the frame
    EXPECT_EQ(ApplyRect(fx.get(), s, kWidth, kHeight, b, false),
              "SetRect failed: 0x80070057 (E_INVALIDARG)");
}

}  // namespace
}  // namespace glint::client

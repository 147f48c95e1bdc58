// Shared pieces of the palette-noise tests: guarded buffers, a scope that forces
// the packed-arithmetic probe and kernel, the four noise paths, a recognisable
// palette, and a from-scratch reference of one noise frame.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "effects/palette/palette_noise_effect.h"
#include "noise/level_tail.h"
#include "noise/packed_kernels.h"
#include "support/counting_unknown.h"
#include "support/packed_state.h"

#if defined(__SANITIZE_ADDRESS__)
#define GLINTFX_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GLINTFX_TEST_ASAN 1
#endif
#endif

namespace glint::test {

// `count` elements. Under AddressSanitizer the allocation has exactly that size,
// so that the sanitizer's red zones catch any access beyond it; elsewhere guard
// bands on both sides are filled with a pattern that GuardsIntact checks.
template <class T>
class Guarded {
  public:
    explicit Guarded(size_t count, T fill = T{}) : count_(count) {
#ifdef GLINTFX_TEST_ASAN
        block_ = static_cast<unsigned char*>(std::malloc(count ? count * sizeof(T) : 1));
        data_ = reinterpret_cast<T*>(block_);
#else
        block_ = static_cast<unsigned char*>(std::malloc(count * sizeof(T) + 2 * kGuard));
        std::memset(block_, kPattern, kGuard);
        std::memset(block_ + kGuard + count * sizeof(T), kPattern, kGuard);
        data_ = reinterpret_cast<T*>(block_ + kGuard);
#endif
        for (size_t i = 0; i < count; ++i) data_[i] = fill;
    }
    ~Guarded() {
        std::free(block_);
    }
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    T* data() {
        return data_;
    }
    const T* data() const {
        return data_;
    }
    size_t size() const {
        return count_;
    }
    T& operator[](size_t i) {
        return data_[i];
    }
    const T& operator[](size_t i) const {
        return data_[i];
    }
    std::vector<T> Contents() const {
        return std::vector<T>(data_, data_ + count_);
    }

    bool GuardsIntact() const {
#ifndef GLINTFX_TEST_ASAN
        for (size_t i = 0; i < kGuard; ++i)
            if (block_[i] != kPattern || block_[kGuard + count_ * sizeof(T) + i] != kPattern)
                return false;
#endif
        return true;
    }

  private:
    static constexpr size_t kGuard = 64;
    static constexpr unsigned char kPattern = 0xA7;
    size_t count_;
    unsigned char* block_;
    T* data_;
};

// Forces the probe's answer and the packed kernel; restores both afterwards.
class ArithmeticScope {
  public:
    explicit ArithmeticScope(int32_t packed, PackedKernel kernel = ActivePackedKernel())
        : savedForce_(ForcedPackedArithmetic()), savedKernel_(ActivePackedKernel()) {
        ForcePackedArithmetic(packed);
        ForcePackedKernel(kernel);
    }
    ~ArithmeticScope() {
        ForcePackedArithmetic(savedForce_);
        ForcePackedKernel(savedKernel_);
    }
    ArithmeticScope(const ArithmeticScope&) = delete;
    ArithmeticScope& operator=(const ArithmeticScope&) = delete;

  private:
    int32_t savedForce_;
    PackedKernel savedKernel_;
};

// One way through the noise renderers: the probe's answer, the kernel behind the
// packed accumulation, the transparency mode, and the renderer that must follow.
struct NoisePath {
    std::string name;
    int32_t packed;
    PackedKernel kernel;
    bool keyed;
    RowRenderer renderer;
};

inline std::vector<NoisePath> AllNoisePaths() {
    std::vector<NoisePath> paths{
        {"RenderNoise", 0, PackedKernel::Plain, false, RenderNoise},
        {"RenderNoiseKeyed", 0, PackedKernel::Plain, true, RenderNoiseKeyed},
    };
    for (PackedKernel k : {PackedKernel::Plain, PackedKernel::Mmx}) {
        if (!PackedKernelSupported(k)) continue;
        const std::string kernel = PackedKernelName(k);
        paths.push_back({"RenderNoisePacked/" + kernel, 1, k, false, RenderNoisePacked});
        paths.push_back({"RenderNoisePackedKeyed/" + kernel, 1, k, true, RenderNoisePackedKeyed});
    }
    return paths;
}

// Entry i: top byte 0xC3, index in bits 16..23, its complement in bits 8..15, 0x5A.
inline uint32_t PaletteColour(uint32_t i) {
    return 0xC3000000u | (i << 16) | ((255 - i) << 8) | 0x5Au;
}
inline std::vector<uint32_t> TestPalette() {
    std::vector<uint32_t> palette(256);
    for (uint32_t i = 0; i < 256; ++i) palette[i] = PaletteColour(i);
    return palette;
}
inline int PaletteIndexOf(uint32_t colour) {
    return static_cast<int>((colour >> 16) & 0xFF);
}

using EffectPtr = std::unique_ptr<PaletteNoiseEffect>;
inline EffectPtr MakeEffect(CountingUnknown& outer) {
    return EffectPtr(new PaletteNoiseEffect(&outer));
}

// Everything that a noise frame depends on.
struct NoiseSetup {
    int32_t width = 24;
    int32_t height = 12;
    int32_t effectType = 17;
    uint32_t seed = 1234;
    int32_t amplitude = 7;
    int32_t indexOffset = 0;
    int32_t driftX = 0, driftY = 0;
    int32_t xShift = 0, yShift = 0, timeShift = 0;
    int32_t octaves = 1;
    GlintRect rect{0, 0, 24, 12};
    uint32_t colorKey = 0x00102030;
};

// Initialises and configures the effect for the path (under the path's
// ArithmeticScope, which the caller holds). The background, if any, has the
// frame's size; it is installed only on keyed paths.
inline void ConfigureNoise(PaletteNoiseEffect& fx, const NoisePath& path, const NoiseSetup& s,
                           const std::vector<uint32_t>& background) {
    const std::vector<uint32_t> palette = TestPalette();
    ASSERT_EQ(fx.Initialize(s.seed, s.effectType, 0), S_OK);
    ASSERT_EQ(fx.SetSourceFormat(s.width, s.height, 8), S_OK);
    ASSERT_EQ(fx.SetOutputFormat(s.width, s.height, 32), S_OK);
    ASSERT_EQ(fx.SetPalette(1024, palette.data()), S_OK);
    if (path.keyed) {
        ASSERT_EQ(fx.SetBackground(background.data(), s.width, s.height, 32), S_OK);
        ASSERT_EQ(fx.SetColorKey(s.colorKey), S_OK);
        ASSERT_EQ(fx.SetTransparencyMode(1), S_OK);
    }
    ASSERT_EQ(fx.SetAmplitude(s.amplitude), S_OK);
    ASSERT_EQ(fx.SetIndexOffset(s.indexOffset), S_OK);
    ASSERT_EQ(fx.SetDrift(s.driftX, s.driftY), S_OK);
    ASSERT_EQ(fx.SetScaleShifts(s.xShift, s.yShift, s.timeShift), S_OK);
    ASSERT_EQ(fx.SetOctaves(s.octaves), S_OK);
    ASSERT_EQ(fx.SetRect(&s.rect), S_OK);
    ASSERT_EQ(fx.SelectedNoiseRenderer(), path.renderer) << path.name;
}

// Source indices that vary over the frame: (7 j + 13 r + 40) mod 256.
inline std::vector<uint8_t> PatternSource(int32_t height, int32_t pitch) {
    std::vector<uint8_t> source(static_cast<size_t>(height) * pitch);
    for (int32_t r = 0; r < height; ++r)
        for (int32_t j = 0; j < pitch; ++j)
            source[static_cast<size_t>(r) * pitch + j] = static_cast<uint8_t>(7 * j + 13 * r + 40);
    return source;
}

// Background: key-coloured on a checkerboard, other colours (top byte 0x11) elsewhere.
inline std::vector<uint32_t> CheckerBackground(int32_t width, int32_t height, uint32_t key) {
    std::vector<uint32_t> background(static_cast<size_t>(width) * height);
    for (int32_t r = 0; r < height; ++r)
        for (int32_t j = 0; j < width; ++j)
            background[static_cast<size_t>(r) * width + j] =
                (r + j) % 2 ? 0x11000000u | static_cast<uint32_t>(r * 256 + j) : key;
    return background;
}

// Floor division by 2^k of a 64-bit value.
inline int64_t FloorShift(int64_t v, int k) {
    const int64_t d = int64_t{1} << k;
    return v >= 0 ? v / d : -((-v + d - 1) / d);
}
inline int32_t Wrap32(int64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

// One noise frame computed from the engine's row accumulations and the mapping
// rules, written over a copy of `initial` (the destination before the call).
// `pitchPixels` is destinationPitch / 4, rounded down.
inline std::vector<uint32_t> ReferenceFrame(const NoisePath& path, const NoiseSetup& s,
                                            uint32_t frame, const std::vector<uint32_t>& initial,
                                            int64_t pitchPixels, const std::vector<uint8_t>& source,
                                            int32_t sourcePitch,
                                            const std::vector<uint32_t>& background) {
    NoiseLattice lattice{};
    FillNoiseLattice(lattice, path.packed, s.seed);
    const std::vector<uint32_t> palette = TestPalette();
    std::vector<uint32_t> out = initial;
    const GlintRect& r = s.rect;
    if (r.left >= r.right || r.top >= r.bottom) return out;

    const int64_t f = frame % 65536;
    const uint32_t xStart = static_cast<uint32_t>(int64_t{s.driftX} * f + r.left);
    const uint32_t xFixed = xStart << 16;
    const int xs = s.xShift % 32, ys = s.yShift % 32, ts = s.timeShift % 32;
    // Scalar renderers copy the sign bit in, packed ones shift zeros in.
    const uint32_t x0 =
        path.packed ? xFixed >> xs : static_cast<uint32_t>(Wrap32(FloorShift(Wrap32(xFixed), xs)));
    const uint32_t dx = 0x10000u >> xs;
    const uint32_t z0 = static_cast<uint32_t>(f << 16) >> ts;
    const int32_t shift = 32 - s.amplitude;
    const int scaleBits = path.packed ? (path.keyed ? 1 : 2) : 0;

    std::vector<int32_t> row(static_cast<size_t>(r.right), 0);
    for (int32_t y = r.top; y < r.bottom; ++y) {
        const uint32_t yFixed = static_cast<uint32_t>(int64_t{s.driftY} * f + y) << 16;
        const int32_t y0 = path.packed ? static_cast<int32_t>(yFixed >> ys)
                                       : Wrap32(FloorShift(Wrap32(yFixed), ys));
        std::fill(row.begin(), row.end(), 0);
        // Every level evaluated, as far as that is affordable; beyond, the entry
        // points, whose sums the noise engine's tests check up to 2^31 - 1 octaves.
        const bool everyLevel = s.octaves <= 4097;
        if (path.packed) {
            const PackedNoiseForm form =
                path.keyed ? PackedNoiseForm::HalfScale : PackedNoiseForm::QuarterScale;
            if (everyLevel)
                PackedKernelFunction(path.kernel)(&lattice, row.data(), x0, dx, y0, z0, s.octaves,
                                                  r.left, r.right, form);
            else
                AccumulateNoiseRowPacked(&lattice, row.data(), x0, dx, y0, z0, s.octaves, r.left,
                                         r.right, form);
            ClearPackedState();
        } else if (everyLevel) {
            AccumulateNoiseRowLevels(&lattice, row.data(), x0, dx, y0, z0, s.octaves, r.left,
                                     r.right);
        } else {
            AccumulateNoiseRow(&lattice, row.data(), x0, dx, y0, z0, s.octaves, r.left, r.right);
        }
        for (int32_t j = r.left; j < r.right; ++j) {
            const int32_t a = row[j];
            const int k = shift - scaleBits;
            const int64_t scaled = k >= 0 ? FloorShift(a, k) : Wrap32(int64_t{a} * (1 << -k));
            const int32_t v =
                Wrap32(source[static_cast<size_t>(y) * sourcePitch + j] + scaled + s.indexOffset);
            const uint32_t colour = palette[v < 0 ? 0 : v > 255 ? 255 : v];
            const size_t at = static_cast<size_t>(y * pitchPixels + j);
            if (!path.keyed) {
                out[at] = colour;
            } else {
                const uint32_t b = background[static_cast<size_t>(y) * s.width + j];
                out[at] = (b & 0xFFFFFF) == s.colorKey ? colour : (b | 0xFF000000u);
            }
        }
    }
    return out;
}

}  // namespace glint::test

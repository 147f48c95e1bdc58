// Shared pieces of the displacement tests: an effect made outside a host, images
// with guard words, a full configuration, and a reference frame computed from the
// noise engine's row accumulations with the coordinate rules written out anew.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "effects/displacement/displacement_effect.h"
#include "noise/noise.h"
#include "noise/packed_kernels.h"
#include "tests/support/counting_unknown.h"
#include "tests/support/packed_state.h"

namespace glint::test {

// Source pixels tell where they came from; padding and poison never appear in a
// correct output.
constexpr uint32_t kSourcePoison = 0xDEADBEEFu;
constexpr uint32_t kDestinationGuard = 0xC0FFEE00u;

inline uint32_t SourcePixel(int32_t x, int32_t y) {
    return (static_cast<uint32_t>(y) << 16) | static_cast<uint32_t>(x);
}
inline int32_t SourceX(uint32_t pixel) {
    return static_cast<int32_t>(pixel & 0xFFFF);
}
inline int32_t SourceY(uint32_t pixel) {
    return static_cast<int32_t>(pixel >> 16);
}

// An image of exactly the bytes its rows span: row 0 first (top-down) or last
// (bottom-up, negative pitch), padding words between rows but none past the last
// pixel, so that ASan flags the first stray pixel beyond either end.
class Image {
  public:
    Image(int32_t width, int32_t height, int32_t padding, bool bottomUp)
        : width_(width), height_(height), stride_(width + padding), bottomUp_(bottomUp) {
        size_ = height > 0 && width > 0 ? static_cast<size_t>(height - 1) * stride_ + width : 0;
        storage_.reset(new uint32_t[size_ ? size_ : 1]);
        std::fill(storage_.get(), storage_.get() + (size_ ? size_ : 1), kSourcePoison);
    }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    // First byte of row 0 and the signed byte pitch, as the effect takes them.
    uint32_t* Origin() const {
        return storage_.get() + (bottomUp_ && height_ > 0 ? (height_ - 1) * stride_ : 0);
    }
    int32_t Pitch() const { return (bottomUp_ ? -stride_ : stride_) * 4; }
    uint32_t& At(int32_t x, int32_t y) const {
        return Origin()[static_cast<ptrdiff_t>(y) * (Pitch() / 4) + x];
    }
    uint32_t* Words() const { return storage_.get(); }
    size_t WordCount() const { return size_; }

    void FillCoordinates() {
        for (int32_t y = 0; y < height_; ++y)
            for (int32_t x = 0; x < width_; ++x) At(x, y) = SourcePixel(x, y);
    }
    // Every word, padding included, gets a value of its own.
    void FillGuards() {
        for (size_t i = 0; i < size_; ++i)
            storage_[i] = kDestinationGuard ^ static_cast<uint32_t>(i);
    }
    uint32_t GuardAt(size_t word) const { return kDestinationGuard ^ static_cast<uint32_t>(word); }
    size_t WordIndex(int32_t x, int32_t y) const {
        return static_cast<size_t>(&At(x, y) - Words());
    }

  private:
    int32_t width_, height_, stride_;
    bool bottomUp_;
    size_t size_ = 0;
    std::unique_ptr<uint32_t[]> storage_;
};

// The probe's answer while a scope lasts; restores what was forced before (the
// test program's --glintfx-scalar flag, for instance).
class ScopedPackedArithmetic {
  public:
    explicit ScopedPackedArithmetic(int32_t value) : saved_(ForcedPackedArithmetic()) {
        ForcePackedArithmetic(value);
    }
    ~ScopedPackedArithmetic() { ForcePackedArithmetic(saved_); }
    ScopedPackedArithmetic(const ScopedPackedArithmetic&) = delete;
    ScopedPackedArithmetic& operator=(const ScopedPackedArithmetic&) = delete;

  private:
    int32_t saved_;
};

enum class Renderer { Scalar, Packed };

inline const char* Name(Renderer r) {
    return r == Renderer::Scalar ? "scalar" : "packed";
}

struct FieldSettings {
    int32_t amplitude = 32;
    int32_t offset = 0;
    int32_t driftX = 0, driftY = 0;
    int32_t xShift = 0, yShift = 0, timeShift = 0;
};

struct Config {
    uint32_t seed = 1234;
    int32_t effectType = 18;
    int32_t sourceWidth = 32, sourceHeight = 24;
    int32_t outputWidth = 32, outputHeight = 24;
    FieldSettings u, v;
    int32_t octaves = 1;
    bool wholeFrame = true;  // otherwise `rect`
    GlintRect rect{0, 0, 0, 0};
};

inline std::ostream& operator<<(std::ostream& os, const FieldSettings& f) {
    return os << "{amp " << f.amplitude << " off " << f.offset << " drift " << f.driftX << ","
              << f.driftY << " shifts " << f.xShift << "," << f.yShift << "," << f.timeShift << "}";
}
inline std::ostream& operator<<(std::ostream& os, const Config& c) {
    os << "seed " << c.seed << " type " << c.effectType << " source " << c.sourceWidth << "x"
       << c.sourceHeight << " output " << c.outputWidth << "x" << c.outputHeight << " octaves "
       << c.octaves << " U " << c.u << " V " << c.v;
    if (!c.wholeFrame)
        os << " rect " << c.rect.left << "," << c.rect.top << "," << c.rect.right << ","
           << c.rect.bottom;
    return os;
}

inline GlintRect RectOf(const Config& c) {
    return c.wholeFrame ? GlintRect{0, 0, c.outputWidth, c.outputHeight} : c.rect;
}

// An effect made outside a host, as the host makes it.
struct TestEffect {
    CountingUnknown outer;
    std::unique_ptr<DisplacementEffect> fx{new DisplacementEffect(&outer)};
    DisplacementEffect* operator->() const { return fx.get(); }
    DisplacementEffect& operator*() const { return *fx; }
};

// Initialize under the given renderer's probe answer, then every setter.
inline void Configure(DisplacementEffect& fx, const Config& c, Renderer renderer) {
    {
        ScopedPackedArithmetic probe(renderer == Renderer::Packed ? 1 : 0);
        ASSERT_EQ(fx.Initialize(c.seed, c.effectType, 0), S_OK);
        ASSERT_EQ(fx.SetSourceFormat(c.sourceWidth, c.sourceHeight, 32), S_OK);
        ASSERT_EQ(fx.SetOutputFormat(c.outputWidth, c.outputHeight, 32), S_OK);
    }
    ASSERT_EQ(fx.NoiseRenderer(),
              renderer == Renderer::Packed ? &RenderDisplacementPacked : &RenderDisplacement);
    ASSERT_EQ(fx.SetAmplitude(c.u.amplitude, c.v.amplitude), S_OK);
    ASSERT_EQ(fx.SetDisplacementOffset(c.u.offset, c.v.offset), S_OK);
    ASSERT_EQ(fx.SetDrift(c.u.driftX, c.u.driftY, c.v.driftX, c.v.driftY), S_OK);
    ASSERT_EQ(fx.SetScaleShifts(c.u.xShift, c.u.yShift, c.u.timeShift, c.v.xShift, c.v.yShift,
                                c.v.timeShift),
              S_OK);
    ASSERT_EQ(fx.SetOctaves(c.octaves), S_OK);
    if (!c.wholeFrame) {
        ASSERT_EQ(fx.SetRect(&c.rect), S_OK);
    }
}

inline bool NoiseRowsAreZero(const DisplacementEffect& fx) {
    for (uint32_t i = 0; i < fx.NoiseRowCapacity(); ++i)
        if (fx.UNoiseRow()[i] != 0 || fx.VNoiseRow()[i] != 0) return false;
    return true;
}

// ---------------------------------------------------------------- reference

// A 16-bit integer coordinate as the 16.16 value it starts, read as signed.
inline int64_t SignedStart(int64_t cells) {
    const int64_t wrapped = ((cells % 65536) + 65536) % 65536;
    return (wrapped >= 32768 ? wrapped - 65536 : wrapped) * 65536;
}
inline int64_t FloorShift(int64_t value, int32_t exponent) {
    // Floor division by 2^exponent, exponent 0..31.
    const int64_t d = int64_t{1} << exponent;
    return value >= 0 ? value / d : -((-value + d - 1) / d);
}

// The noise sum of one field for columns first .. end - 1 of row r, from zero.
inline std::vector<int32_t> ReferenceFieldRow(const NoiseLattice& lattice, Renderer renderer,
                                              const FieldSettings& s, int32_t octaves,
                                              uint32_t frame, int32_t r, int32_t columnOffset,
                                              int32_t first, int32_t end) {
    const int64_t f = frame % 65536;
    const int32_t xe = s.xShift % 32, ye = s.yShift % 32, te = s.timeShift % 32;
    const int64_t startCells = int64_t{s.driftX} * f + first + columnOffset;
    uint32_t x0;
    if (renderer == Renderer::Scalar) {
        x0 = static_cast<uint32_t>(FloorShift(SignedStart(startCells), xe));
    } else {
        const uint64_t unsignedStart = static_cast<uint64_t>(((startCells % 65536) + 65536) % 65536)
                                       << 16;
        x0 = static_cast<uint32_t>(unsignedStart >> xe);
    }
    const uint32_t dx = xe <= 16 ? 65536u >> xe : 0u;
    const int32_t y0 = static_cast<int32_t>(FloorShift(SignedStart(int64_t{s.driftY} * f + r), ye));
    const uint32_t z0 = static_cast<uint32_t>((static_cast<uint64_t>(f) << 16) >> te);
    std::vector<int32_t> row(static_cast<size_t>(end), 0);
    if (renderer == Renderer::Scalar) {
        AccumulateNoiseRow(&lattice, row.data(), x0, dx, y0, z0, octaves, first, end);
    } else {
        AccumulateNoiseRowPacked(&lattice, row.data(), x0, dx, y0, z0, octaves, first, end,
                                 PackedNoiseForm::HalfScaleSignedY);
        ClearPackedState();
    }
    return row;
}

// The displacement an accumulated value gives at an amplitude of 1 .. 32.
inline int64_t ReferenceDisplacement(Renderer renderer, int32_t sum, int32_t amplitude) {
    const int32_t shift = 32 - amplitude;
    if (renderer == Renderer::Scalar) return FloorShift(sum, shift);
    // The packed sum is about half the scalar one: one doubling more.
    return shift >= 1 ? FloorShift(sum, shift - 1) : int64_t{sum} * 2;
}

inline int32_t Wrap32(int64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

// Expected source position of every pixel of the rectangle, row by row.
struct ReferenceFrame {
    GlintRect rect;
    std::vector<uint32_t> pixels;  // SourcePixel of the sampled position
    uint32_t At(int32_t x, int32_t y) const {
        return pixels[static_cast<size_t>(y - rect.top) * (rect.right - rect.left) +
                      (x - rect.left)];
    }
};

inline NoiseLattice LatticeFor(const Config& c, Renderer renderer) {
    NoiseLattice lattice{};
    FillNoiseLattice(lattice, renderer == Renderer::Packed ? 1 : 0, c.seed);
    return lattice;
}

inline ReferenceFrame ComputeReferenceFrame(const Config& c, Renderer renderer, uint32_t frame) {
    const NoiseLattice lattice = LatticeFor(c, renderer);
    ReferenceFrame out;
    out.rect = RectOf(c);
    const GlintRect& rc = out.rect;
    for (int32_t r = rc.top; r < rc.bottom; ++r) {
        std::vector<int32_t> us, vs;
        if (c.u.amplitude != 0)
            us = ReferenceFieldRow(lattice, renderer, c.u, c.octaves, frame, r, 0, rc.left,
                                   rc.right);
        if (c.v.amplitude != 0)
            vs = ReferenceFieldRow(lattice, renderer, c.v, c.octaves, frame, r, 123, rc.left,
                                   rc.right);
        for (int32_t j = rc.left; j < rc.right; ++j) {
            int32_t sx = j, sy = r;
            if (c.u.amplitude != 0)
                sx = Wrap32(ReferenceDisplacement(renderer, us[j], c.u.amplitude) + c.u.offset + j);
            if (c.v.amplitude != 0)
                sy = Wrap32(ReferenceDisplacement(renderer, vs[j], c.v.amplitude) + c.v.offset + r);
            sx = std::clamp(sx, 0, c.sourceWidth - 1);
            sy = std::clamp(sy, 0, c.sourceHeight - 1);
            out.pixels.push_back(SourcePixel(sx, sy));
        }
    }
    return out;
}

}  // namespace glint::test

// One 640 x 480 displacement frame from a 640 x 480 source, both fields at
// amplitude 6, every scale exponent 4, 1 and 4 octaves, scalar and packed.
//
// BM_DisplacementFrame is the whole Render; BM_DisplacementAccumulations runs only
// the two row accumulations that the same frame makes, so that their share of the
// frame can be read off; BM_MemoryFloor writes the frame's bytes with memset, the
// least that any renderer of this frame costs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "effects/displacement/displacement_effect.h"
#include "noise/noise.h"
#include "noise/packed_kernels.h"

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr int32_t kPixels = kWidth * kHeight;
constexpr int32_t kAmplitude = 6;
constexpr int32_t kExponent = 4;
constexpr int32_t kDriftUX = 2, kDriftUY = 1, kDriftVX = -1, kDriftVY = 3;
constexpr uint32_t kSeed = 0x5EED;

// The effect's IUnknown operations go here; the benchmark makes no reference.
struct QuietUnknown : IUnknown {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        if (out) *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

void Report(benchmark::State& state) {
    glint::bench::ReportFrames(state, kPixels);
}

void BM_MemoryFloor(benchmark::State& state) {
    std::vector<uint32_t> frame(kPixels);
    uint8_t value = 0;
    for (auto _ : state) {
        glint::bench::MemsetFrame(frame.data(), frame.size(), ++value);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    Report(state);
}
BENCHMARK(BM_MemoryFloor);

// Arguments: packed (0 or 1), octaves.
void BM_DisplacementFrame(benchmark::State& state) {
    const int32_t packed = static_cast<int32_t>(state.range(0));
    const int32_t octaves = static_cast<int32_t>(state.range(1));
    QuietUnknown outer;
    glint::DisplacementEffect fx(&outer);
    glint::ForcePackedArithmetic(packed);
    fx.Initialize(kSeed, 18, 0);
    fx.SetSourceFormat(kWidth, kHeight, 32);
    fx.SetOutputFormat(kWidth, kHeight, 32);
    glint::ForcePackedArithmetic(-1);
    fx.SetAmplitude(kAmplitude, kAmplitude);
    fx.SetDrift(kDriftUX, kDriftUY, kDriftVX, kDriftVY);
    fx.SetScaleShifts(kExponent, kExponent, kExponent, kExponent, kExponent, kExponent);
    fx.SetOctaves(octaves);
    if (fx.NoiseRenderer() !=
        (packed ? &glint::RenderDisplacementPacked : &glint::RenderDisplacement)) {
        state.SkipWithError("renderer not selected");
        return;
    }
    std::vector<uint32_t> source(kPixels), destination(kPixels);
    for (int32_t i = 0; i < kPixels; ++i) source[i] = 0x9E3779B9u * static_cast<uint32_t>(i);
    uint32_t frame = 0;
    for (auto _ : state) {
        fx.Render(frame++, destination.data(), kWidth * 4, source.data(), kWidth * 4);
        benchmark::ClobberMemory();
    }
    Report(state);
}
BENCHMARK(BM_DisplacementFrame)
    ->ArgNames({"packed", "octaves"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 4})
    ->Args({1, 4});

// The accumulations of the same frame alone: per row, the U field and the V field
// with the coordinates that the renderers form. The rows are not cleared (their
// sums wrap harmlessly); clearing belongs to the column pass.
void BM_DisplacementAccumulations(benchmark::State& state) {
    const bool packed = state.range(0) != 0;
    const int32_t octaves = static_cast<int32_t>(state.range(1));
    glint::NoiseLattice lattice{};
    glint::FillNoiseLattice(lattice, packed ? 1 : 0, kSeed);
    std::vector<int32_t> u(kWidth), v(kWidth);
    const uint32_t dx = 0x10000u >> kExponent;
    auto x0 = [packed](uint32_t start) {
        const uint32_t s = (start & 0xFFFF) << 16;
        return packed ? s >> kExponent
                      : static_cast<uint32_t>(static_cast<int32_t>(s) >> kExponent);
    };
    uint32_t frame = 0;
    for (auto _ : state) {
        const uint32_t f = frame++ & 0xFFFF;
        const uint32_t ux0 = x0(static_cast<uint32_t>(kDriftUX) * f);
        const uint32_t vx0 = x0(static_cast<uint32_t>(kDriftVX) * f + 123);
        const uint32_t z0 = (f << 16) >> kExponent;
        for (int32_t r = 0; r < kHeight; ++r) {
            const uint32_t row = static_cast<uint32_t>(r);
            const int32_t uy0 = static_cast<int32_t>(
                                    ((static_cast<uint32_t>(kDriftUY) * f + row) & 0xFFFF) << 16) >>
                                kExponent;
            const int32_t vy0 = static_cast<int32_t>(
                                    ((static_cast<uint32_t>(kDriftVY) * f + row) & 0xFFFF) << 16) >>
                                kExponent;
            if (packed) {
                glint::AccumulateNoiseRowPacked(&lattice, u.data(), ux0, dx, uy0, z0, octaves, 0,
                                                kWidth, glint::PackedNoiseForm::HalfScaleSignedY);
                glint::AccumulateNoiseRowPacked(&lattice, v.data(), vx0, dx, vy0, z0, octaves, 0,
                                                kWidth, glint::PackedNoiseForm::HalfScaleSignedY);
            } else {
                glint::AccumulateNoiseRow(&lattice, u.data(), ux0, dx, uy0, z0, octaves, 0, kWidth);
                glint::AccumulateNoiseRow(&lattice, v.data(), vx0, dx, vy0, z0, octaves, 0, kWidth);
            }
        }
        if (packed) glint::ClearPackedState();
        benchmark::DoNotOptimize(u.data());
        benchmark::DoNotOptimize(v.data());
        benchmark::ClobberMemory();
    }
    Report(state);
}
BENCHMARK(BM_DisplacementAccumulations)
    ->ArgNames({"packed", "octaves"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 4})
    ->Args({1, 4});

}  // namespace

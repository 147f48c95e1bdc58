// One 640 x 480 frame of the palette-noise effect through each of its renderers,
// beside two floors measured in the same run (filling the frame with memset, and
// a bare index -> palette -> store loop) and the row accumulation alone for the
// same noise frame, which tells what share of a noise frame the noise costs.
//
// Counters: fps (frames per second) and per_pixel (time per pixel).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "effects/palette/palette_noise_effect.h"
#include "noise/packed_kernels.h"

namespace glint {
namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr int64_t kPixels = int64_t{kWidth} * kHeight;
constexpr uint32_t kKey = 0x00204060;

void Report(benchmark::State& state) {
    bench::ReportFrames(state, kPixels);
}

struct Images {
    std::vector<uint32_t> destination = std::vector<uint32_t>(kPixels);
    std::vector<uint8_t> source = std::vector<uint8_t>(kPixels);
    std::vector<uint32_t> palette = std::vector<uint32_t>(256);
    std::vector<uint32_t> background = std::vector<uint32_t>(kPixels);

    Images() {
        for (int64_t i = 0; i < kPixels; ++i) {
            source[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
            // Half of the background is the key colour, in runs of 8 pixels.
            background[i] = (i / 8) % 2 ? kKey : 0x11000000u | static_cast<uint32_t>(i);
        }
        for (uint32_t i = 0; i < 256; ++i) palette[i] = 0xFF000000u | (i * 0x010203u);
    }
};

void FloorMemset(benchmark::State& state) {
    Images images;
    int value = 0;
    for (auto _ : state) {
        bench::MemsetFrame(images.destination.data(), kPixels, ++value);
        benchmark::ClobberMemory();
    }
    Report(state);
}
BENCHMARK(FloorMemset);

// The bare per-pixel work of RenderPalette, without the object around it.
void FloorLookup(benchmark::State& state) {
    Images images;
    for (auto _ : state) {
        bench::LookupFrame(images.destination.data(), images.source.data(), images.palette.data(),
                           kPixels);
        benchmark::ClobberMemory();
    }
    Report(state);
}
BENCHMARK(FloorLookup);

// A configured effect. Packed arithmetic is forced on or off so that both the
// scalar and the packed renderers can be measured on one machine.
struct Effect {
    PaletteNoiseEffect effect{nullptr};
    Images images;

    Effect(int32_t packed, bool keyed, int32_t amplitude, int32_t octaves) {
        ForcePackedArithmetic(packed);
        effect.Initialize(2024, 17, 0);
        ForcePackedArithmetic(-1);
        effect.SetSourceFormat(kWidth, kHeight, 8);
        effect.SetOutputFormat(kWidth, kHeight, 32);
        effect.SetPalette(1024, images.palette.data());
        effect.SetBackground(images.background.data(), kWidth, kHeight, 32);
        effect.SetColorKey(kKey);
        effect.SetTransparencyMode(keyed ? 1 : 0);
        effect.SetAmplitude(amplitude);
        effect.SetScaleShifts(3, 3, 4);
        effect.SetDrift(1, 0);
        effect.SetOctaves(octaves);
    }

    void Run(benchmark::State& state, const void* renderer) {
        const void* selected = amplitudeZero()
                                   ? reinterpret_cast<const void*>(effect.SelectedPlainRenderer())
                                   : reinterpret_cast<const void*>(effect.SelectedNoiseRenderer());
        if (selected != renderer) {
            state.SkipWithError("unexpected renderer selected");
            return;
        }
        uint32_t frame = 0;
        for (auto _ : state) {
            if (effect.Render(frame++, images.destination.data(), kWidth * 4, images.source.data(),
                              kWidth) != S_OK) {
                state.SkipWithError("Render failed");
                break;
            }
            benchmark::ClobberMemory();
        }
        Report(state);
    }

    bool amplitudeZero() {
        int32_t amplitude = 0;
        effect.GetAmplitude(&amplitude);
        return amplitude == 0;
    }
};

void Plain(benchmark::State& state, bool keyed) {
    Effect fx(0, keyed, 0, 1);
    fx.Run(state, keyed ? reinterpret_cast<const void*>(&RenderPaletteKeyed)
                        : reinterpret_cast<const void*>(&RenderPalette));
}
BENCHMARK_CAPTURE(Plain, RenderPalette, false);
BENCHMARK_CAPTURE(Plain, RenderPaletteKeyed, true);

struct NoiseVariant {
    int32_t packed;
    bool keyed;
    RowRenderer renderer;
};
const NoiseVariant kVariants[] = {
    {0, false, RenderNoise},
    {0, true, RenderNoiseKeyed},
    {1, false, RenderNoisePacked},
    {1, true, RenderNoisePackedKeyed},
};

void Noise(benchmark::State& state) {
    const NoiseVariant& v = kVariants[state.range(0)];
    Effect fx(v.packed, v.keyed, 8, static_cast<int32_t>(state.range(1)));
    fx.Run(state, reinterpret_cast<const void*>(v.renderer));
}
// Args: variant (RenderNoise, RenderNoiseKeyed, RenderNoisePacked,
// RenderNoisePackedKeyed), octaves.
BENCHMARK(Noise)->ArgsProduct({{0, 1, 2, 3}, {1, 4}});

// The accumulation alone over the same rows and coordinates as a noise frame:
// form 0 scalar, 1 QuarterScale, 2 HalfScale.
void Accumulate(benchmark::State& state) {
    const int32_t form = static_cast<int32_t>(state.range(0));
    const int32_t octaves = static_cast<int32_t>(state.range(1));
    NoiseLattice lattice{};
    FillNoiseLattice(lattice, form != 0, 2024);
    std::vector<int32_t> row(kWidth, 0);
    uint32_t frame = 0;
    for (auto _ : state) {
        const uint32_t f = frame++ & 0xFFFF;
        const uint32_t xStart = f << 16;  // drift 1, rect.left 0
        const uint32_t x0 =
            form ? xStart >> 3 : static_cast<uint32_t>(static_cast<int32_t>(xStart) >> 3);
        const uint32_t z0 = (f << 16) >> 4;
        for (int32_t r = 0; r < kHeight; ++r) {
            const uint32_t y = static_cast<uint32_t>(r) << 16;
            const int32_t y0 = form ? static_cast<int32_t>(y >> 3) : static_cast<int32_t>(y) >> 3;
            if (form == 0) {
                AccumulateNoiseRow(&lattice, row.data(), x0, 0x10000 >> 3, y0, z0, octaves, 0,
                                   kWidth);
            } else {
                AccumulateNoiseRowPacked(
                    &lattice, row.data(), x0, 0x10000 >> 3, y0, z0, octaves, 0, kWidth,
                    form == 1 ? PackedNoiseForm::QuarterScale : PackedNoiseForm::HalfScale);
            }
        }
        ClearPackedState();
        benchmark::DoNotOptimize(row.data());
        benchmark::ClobberMemory();
    }
    Report(state);
}
BENCHMARK(Accumulate)->ArgsProduct({{0, 1, 2}, {1, 4}});

}  // namespace
}  // namespace glint

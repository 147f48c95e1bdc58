// The palette filter's own work around the effect at 1920x1080: the luma and
// alpha split of an input frame and the alpha restore of the output, as the
// filter does them (sixteen pixels a step on x86-64) and pixel by pixel (the
// form before), timed in alternating chunks, the fastest chunk of each kept,
// beside a memcpy of the frame: "wide_us", "pixel_us", "memcpy_us" and
// "speedup" (pixel-by-pixel time over the wide one's).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "plugins/frei0r/pixels.h"

namespace glint {
namespace {

constexpr size_t kPixels = 1920 * 1080;

void BM_PaletteFilterPixels(benchmark::State& state) {
    std::vector<uint32_t> frame(kPixels), out(kPixels);
    for (size_t i = 0; i < kPixels; ++i) frame[i] = static_cast<uint32_t>(i * 2654435761u);
    std::vector<uint8_t> luma(kPixels), alpha(kPixels);
    auto* bytes = reinterpret_cast<uint8_t*>(out.data());
    double wide = 1e30, pixel = 1e30, copy = 1e30;
    for (auto _ : state) {
        wide = std::min(wide, bench::FastestOf(3, [&] {
                            f0r::SplitLumaAlpha(frame.data(), kPixels, luma.data(), alpha.data());
                            f0r::RestoreAlpha(out.data(), kPixels, alpha.data());
                        }));
        pixel = std::min(pixel, bench::FastestOf(3, [&] {
                             f0r::SplitLumaAlphaPixelByPixel(
                                 reinterpret_cast<const uint8_t*>(frame.data()), kPixels,
                                 luma.data(), alpha.data());
                             f0r::RestoreAlphaPixelByPixel(bytes, kPixels, alpha.data());
                         }));
        copy = std::min(
            copy, bench::FastestOf(3, [&] { std::memcpy(out.data(), frame.data(), kPixels * 4); }));
        benchmark::DoNotOptimize(luma.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["wide_us"] = wide * 1e6;
    state.counters["pixel_us"] = pixel * 1e6;
    state.counters["memcpy_us"] = copy * 1e6;
    state.counters["speedup"] = pixel / wide;
}
BENCHMARK(BM_PaletteFilterPixels)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace glint

// Whole frames of both effects at 640 x 480, 1920 x 1080 and 3840 x 2160 on every
// packed kernel (and the scalar renderers), each timed in alternating chunks in the
// same run against two floors of the same size:
// - "lookup": a bare 8 -> 32 bit palette lookup loop over the frame;
// - "memset": a memset of the destination frame.
// Counters: ns_px (fastest frame per pixel), lookup_ns_px, vs_lookup (frame over
// lookup) and vs_memset. Settings as in frame_bench: palette-noise at amplitude 8,
// 4 octaves, scale exponents (3, 3, 4); displacement with both fields at
// amplitude 6, 4 octaves, every exponent 4.
// (bench_frames.h).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_frames.h"
#include "bench/bench_support.h"
#include "noise/packed_kernels.h"

namespace glint {
namespace {

using Size = bench::FrameSize;
constexpr Size kSizes[] = {{640, 480}, {1920, 1080}, {3840, 2160}};

using bench::DisplacementFrames;
using bench::FastestOf;
using bench::PaletteFrames;
using bench::Use;
using bench::Variant;

template <class Effect>
void BM_Size(benchmark::State& state, Size size, Variant variant) {
    if (!variant.Available()) {
        state.SkipWithError("kernel not supported on this processor");
        return;
    }
    const size_t pixels = static_cast<size_t>(size.width) * size.height;
    Effect frames(size, 4);
    Use(variant);
    frames.Configure();
    const bench::LookupInput lookupInput(pixels);
    std::vector<uint32_t> out(pixels);

    uint32_t frame = 0;
    for (auto _ : state) {
        frames.Render(frame++);
        benchmark::ClobberMemory();
    }
    // Chunks of a few frames each, alternating, the fastest of each kind kept.
    const int runs = pixels > 4000000 ? 2 : 3;
    double best = 1e30, lookup = 1e30, fill = 1e30;
    bench::Alternate(std::chrono::milliseconds(800), [&] {
        best = std::min(best, FastestOf(runs, [&] { frames.Render(frame++); }));
        lookup = std::min(lookup, FastestOf(runs, [&] {
                              bench::LookupFrame(out.data(), lookupInput.indices.data(),
                                                 lookupInput.palette.data(), pixels);
                          }));
        fill = std::min(fill, FastestOf(runs, [&] {
                            bench::MemsetFrame(out.data(), pixels, static_cast<int>(frame++));
                        }));
    });
    bench::UseProbe();
    const double perPixel = 1e9 / static_cast<double>(pixels);
    state.counters["ns_px"] = best * perPixel;
    state.counters["lookup_ns_px"] = lookup * perPixel;
    state.counters["vs_lookup"] = best / lookup;
    state.counters["vs_memset"] = best / fill;
}

const bool kRegistered = [] {
    std::vector<Variant> variants{{true, PackedKernel::Plain}};
    for (PackedKernel k : kAllPackedKernels) variants.push_back({false, k});
    for (const Size& s : kSizes) {
        const std::string dims = std::to_string(s.width) + "x" + std::to_string(s.height);
        for (const Variant& v : variants) {
            benchmark::RegisterBenchmark(("Palette/" + dims + "/" + v.Name()).c_str(),
                                         BM_Size<PaletteFrames>, s, v)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(2);
            benchmark::RegisterBenchmark(("Displacement/" + dims + "/" + v.Name()).c_str(),
                                         BM_Size<DisplacementFrames>, s, v)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(2);
        }
    }
    return true;
}();

}  // namespace
}  // namespace glint

// Whole frames through the effect objects, constructed directly (no host):
// - palette-noise, 640 x 480, 4 octaves, scale exponents (3, 3, 4), amplitude 8,
//   no colour key;
// - displacement, 640 x 480 from a 640 x 480 source, both fields on (amplitude 6),
//   4 octaves, every scale exponent 4.
// and both again at 2^31 - 1 octaves, the largest count a client may set (the
// engine evaluates at most 63 levels of it; the rest sum to a constant per row).
// Each effect renders with the scalar renderers (probe forced to 0) and with its
// packed renderer on every packed kernel, through column plans ("planned") and row
// by row ("rows", plans switched off: the renderer as it was before plans). "mmx
// rows" is the MMX path that the others are measured against.
//
// Every variant times itself in alternating chunks against a memset of the
// destination frame (the floor: a frame's writes and nothing else), against the
// MMX row-by-row render and against the scalar renderers, keeping the fastest
// chunk of each: "frame_us", "floor_us", "mmx_us", "scalar_us", and the quotients
// "vs_floor" (frame over memset), "vs_mmx" (MMX time over this variant's: its
// speed-up) and "vs_scalar" (this variant's time over the scalar renderers').
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <climits>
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

constexpr int32_t kWidth = 640, kHeight = 480;

using bench::DisplacementFrames;
using bench::PaletteFrames;
using bench::Use;
using bench::Variant;

std::string NameOf(const Variant& v) {
    return v.scalar ? v.Name() : v.Name() + (v.plans ? " planned" : " rows");
}

const Variant kMmxRows{false, PackedKernel::Mmx, false};
const Variant kScalar{true, PackedKernel::Plain, false};

// Fastest of a few frames, in seconds.
template <class Body>
double FastestFrame(Body body) {
    return bench::FastestOf(3, body);
}

template <class Effect>
void BM_Frame(benchmark::State& state, Variant variant, int32_t octaves) {
    if (!variant.Available()) {
        state.SkipWithError("kernel not supported on this processor");
        return;
    }
    // The renderer is chosen at configuration, under the probe's answer; the
    // kernel and the use of plans are looked up at every row.
    Effect frames({kWidth, kHeight}, octaves), reference({kWidth, kHeight}, octaves),
        scalar({kWidth, kHeight}, octaves);
    Use(kScalar);
    scalar.Configure();
    Use(variant);
    frames.Configure();
    const bool withMmx = kMmxRows.Available();
    if (withMmx) {
        Use(kMmxRows);
        reference.Configure();
    }
    uint32_t frame = 0;
    Use(variant);
    benchmark::DoNotOptimize(frames.Destination());
    for (auto _ : state) {
        frames.Render(frame++);
        benchmark::ClobberMemory();
    }

    double best = 1e30, floor = 1e30, mmx = 1e30, scalarBest = 1e30;
    std::vector<uint32_t> memsetTarget(size_t{kWidth} * kHeight);
    bench::Alternate(std::chrono::milliseconds(600), [&] {
        Use(variant);
        best = std::min(best, FastestFrame([&] { frames.Render(frame++); }));
        floor = std::min(floor, FastestFrame([&] {
                             bench::MemsetFrame(memsetTarget.data(), memsetTarget.size(),
                                                static_cast<int>(frame++));
                         }));
        if (withMmx) {
            Use(kMmxRows);
            mmx = std::min(mmx, FastestFrame([&] { reference.Render(frame++); }));
        }
        Use(kScalar);
        scalarBest = std::min(scalarBest, FastestFrame([&] { scalar.Render(frame++); }));
    });
    bench::UseProbe();

    state.counters["frame_us"] = best * 1e6;
    state.counters["floor_us"] = floor * 1e6;
    state.counters["vs_floor"] = best / floor;
    state.counters["scalar_us"] = scalarBest * 1e6;
    state.counters["vs_scalar"] = best / scalarBest;
    if (withMmx) {
        state.counters["mmx_us"] = mmx * 1e6;
        state.counters["vs_mmx"] = mmx / best;
    }
}

const bool kRegistered = [] {
    std::vector<Variant> variants{{true, PackedKernel::Plain, false}};
    for (PackedKernel k : kAllPackedKernels) {
        variants.push_back({false, k, false});
        variants.push_back({false, k, true});
    }
    for (int32_t octaves : {4, INT32_MAX}) {
        const std::string count = octaves == 4 ? "" : " octaves=" + std::to_string(octaves);
        for (const Variant& v : variants) {
            benchmark::RegisterBenchmark(("Palette/" + NameOf(v) + count).c_str(),
                                         BM_Frame<PaletteFrames>, v, octaves)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("Displacement/" + NameOf(v) + count).c_str(),
                                         BM_Frame<DisplacementFrames>, v, octaves)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    return true;
}();

}  // namespace
}  // namespace glint

// What the benchmark programs share: the ways a frame can be rendered (scalar, or
// packed on one kernel with or without column plans), timing by the fastest of a
// few runs in alternating chunks, the floors a frame is set beside, and the
// counters of a benchmark that renders one frame per iteration.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "noise/packed_kernels.h"

namespace glint::bench {

// The scalar renderers (the probe forced to no packed arithmetic), or the packed
// renderer on one kernel, through column plans or row by row.
struct Variant {
    bool scalar;
    PackedKernel kernel;
    bool plans = true;

    std::string Name() const { return scalar ? "scalar" : PackedKernelName(kernel); }
    bool Available() const { return scalar || PackedKernelSupported(kernel); }
};

// Makes the effects configured and rendered from now on take the variant's path.
inline void Use(const Variant& v) {
    ForcePackedArithmetic(v.scalar ? 0 : 1);
    // The scalar renderers run with the passes of the automatic choice, as shipped.
    if (v.scalar)
        ResetPackedKernel();
    else
        ForcePackedKernel(v.kernel);
    EnableColumnPlans(v.plans);
}

// Back to the probe's own answer and kernel, with column plans.
inline void UseProbe() {
    EnableColumnPlans(true);
    ResetPackedKernel();
    ForcePackedArithmetic(-1);
    ClearPackedState();
}

// The fastest of `runs` calls of body, in seconds.
template <class Body>
double FastestOf(int runs, Body body) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        body();
        benchmark::ClobberMemory();
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// Calls body again and again for `duration`: a body that times each thing it
// compares in turn sees them all under the same conditions.
template <class Body>
void Alternate(std::chrono::milliseconds duration, Body body) {
    const auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until) body();
}

// The floor of an 8 -> 32 bit palette frame: a bare lookup loop.
__attribute__((noinline)) inline void LookupFrame(uint32_t* out, const uint8_t* in,
                                                  const uint32_t* palette, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i) out[i] = palette[in[i]];
}

// The least that any renderer of a frame costs: writing its bytes.
inline void MemsetFrame(uint32_t* frame, size_t pixels, int value) {
    std::memset(frame, value & 0xFF, pixels * sizeof(uint32_t));
}

// Counters of a benchmark whose every iteration renders one frame of `pixels`
// pixels: frames per second, and the time per pixel (shown with its unit).
inline void ReportFrames(benchmark::State& state, int64_t pixels) {
    const double frames = static_cast<double>(state.iterations());
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["per_pixel"] =
        benchmark::Counter(frames * static_cast<double>(pixels),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace glint::bench

// The uncontended cost of an effect object's own lock beside the frame it guards.
// Every operation of an effect object but the IUnknown ones enters and leaves the
// object's lock once, so a client that renders one frame pays one lock pair per
// Render (and one per setter it calls). Each benchmark times, in alternating
// chunks, a 640 x 480 frame on the probe's own renderer and 100000 enter/leave
// pairs of an ObjectLock that no other thread holds, keeping the fastest chunk of
// each: "frame_us", "lock_ns" (one pair) and "lock_pct" (one pair as a share of
// the frame, in percent). "lookup" is the cheapest frame there is, a bare palette
// lookup of 640 x 480 indices, the floor of an amplitude-0 palette frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "bench/bench_frames.h"
#include "bench/bench_support.h"
#include "platform/recursive_lock.h"

namespace glint {
namespace {

constexpr int32_t kWidth = 640, kHeight = 480;
constexpr int kPairs = 100000;

double LockPairSeconds(platform::ObjectLock& lock) {
    return bench::FastestOf(3,
                            [&] {
                                for (int i = 0; i < kPairs; ++i) {
                                    lock.Enter();
                                    lock.Leave();
                                }
                            }) /
           kPairs;
}

template <class Frame>
void Report(benchmark::State& state, Frame&& renderOne) {
    platform::ObjectLock lock;
    double frame = 1e30, pair = 1e30;
    for (auto _ : state)
        bench::Alternate(std::chrono::milliseconds(300), [&] {
            frame = std::min(frame, bench::FastestOf(3, renderOne));
            pair = std::min(pair, LockPairSeconds(lock));
        });
    state.counters["frame_us"] = frame * 1e6;
    state.counters["lock_ns"] = pair * 1e9;
    state.counters["lock_pct"] = pair / frame * 100.0;
}

template <class Effect>
void BM_LockBesideFrame(benchmark::State& state, int32_t octaves) {
    bench::UseProbe();
    Effect frames({kWidth, kHeight}, octaves);
    frames.Configure();
    uint32_t n = 0;
    Report(state, [&] { frames.Render(n++); });
}

void BM_LockBesideLookup(benchmark::State& state) {
    const size_t pixels = static_cast<size_t>(kWidth) * kHeight;
    bench::LookupInput input(pixels);
    std::vector<uint32_t> out(pixels);
    Report(state, [&] {
        bench::LookupFrame(out.data(), input.indices.data(), input.palette.data(), pixels);
    });
}

void BM_LockBesidePalette(benchmark::State& state, int32_t octaves) {
    BM_LockBesideFrame<bench::PaletteFrames>(state, octaves);
}
void BM_LockBesideDisplacement(benchmark::State& state, int32_t octaves) {
    BM_LockBesideFrame<bench::DisplacementFrames>(state, octaves);
}

BENCHMARK_CAPTURE(BM_LockBesidePalette, 1_octave, 1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LockBesidePalette, 4_octaves, 4)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LockBesideDisplacement, 1_octave, 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LockBesideDisplacement, 4_octaves, 4)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LockBesideLookup)->Name("lookup")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace glint

// Every kernel of this machine side by side, in one run: whole frames of both
// effects at 640 x 480, 1920 x 1080 and 3840 x 2160 with 1, 4 and 8 octaves, on
// the scalar renderers and each packed kernel the processor runs, timed in turn
// (the fastest of a few frames each, round after round, so that all see the same
// conditions) against two floors of the same size:
// - "lookup": a bare 8 -> 32 bit palette lookup loop over the frame;
// - "memcpy": a copy of a frame of 32-bit pixels.
// Each benchmark reports, per kernel, ns_px and its ratios to the AVX2 kernel and
// to the lookup floor as counters, and the program prints the same as a table
// when it ends. Settings as in size_bench: palette-noise at amplitude 8, scale
// exponents (3, 3, 4); displacement with both fields at amplitude 6, every
// exponent 4.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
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
constexpr int32_t kOctaves[] = {1, 4, 8};

using bench::DisplacementFrames;
using bench::FastestOf;
using bench::Frames;
using bench::PaletteFrames;
using bench::Variant;

// The variants this processor runs: the scalar renderers, then each kernel.
std::vector<Variant> Variants() {
    std::vector<Variant> variants{{true, PackedKernel::Plain}};
    for (PackedKernel k : kAllPackedKernels)
        if (PackedKernelSupported(k)) variants.push_back({false, k});
    return variants;
}

// The table printed at the end: one line per effect, size and octave count.
struct Line {
    std::string name;
    std::vector<double> nsPerPixel;  // by Variants()
    double lookup, copy;
};
std::vector<Line>& Table() {
    static std::vector<Line> table;
    return table;
}

template <class Effect>
void BM_Kernels(benchmark::State& state, const char* effect, Size size, int32_t octaves) {
    const std::vector<Variant> variants = Variants();
    std::vector<std::unique_ptr<Frames>> frames;
    for (const Variant& v : variants) {
        bench::Use(v);
        frames.emplace_back(new Effect(size, octaves));
        frames.back()->Configure();
    }
    bench::UseProbe();
    const size_t pixels = frames.front()->Pixels();
    const bench::LookupInput lookupInput(pixels);
    std::vector<uint32_t> out(pixels), in(pixels, 0x12345678u);

    uint32_t frame = 0;
    // Each variant renders with its own kernel in force (the kernel is chosen per
    // call of the accumulation and the passes).
    const auto render = [&](size_t i) {
        bench::Use(variants[i]);
        frames[i]->Render(frame++);
    };
    for (auto _ : state)
        for (size_t i = 0; i < variants.size(); ++i) render(i);

    const int runs = pixels > 4000000 ? 2 : 3;
    std::vector<double> best(variants.size(), 1e30);
    double lookup = 1e30, copy = 1e30;
    bench::Alternate(std::chrono::milliseconds(1500), [&] {
        for (size_t i = 0; i < variants.size(); ++i)
            best[i] = std::min(best[i], FastestOf(runs, [&] { render(i); }));
        lookup = std::min(lookup, FastestOf(runs, [&] {
                              bench::LookupFrame(out.data(), lookupInput.indices.data(),
                                                 lookupInput.palette.data(), pixels);
                          }));
        copy = std::min(copy, FastestOf(runs, [&] {
                            std::memcpy(out.data(), in.data(), pixels * sizeof(uint32_t));
                        }));
    });
    bench::UseProbe();

    const double perPixel = 1e9 / static_cast<double>(pixels);
    double avx2 = 0;
    for (size_t i = 0; i < variants.size(); ++i)
        if (!variants[i].scalar && variants[i].kernel == PackedKernel::Avx2) avx2 = best[i];
    Line line{std::string(effect) + " " + std::to_string(size.width) + "x" +
                  std::to_string(size.height) + " " + std::to_string(octaves) + " oct",
              {},
              lookup * perPixel,
              copy * perPixel};
    for (size_t i = 0; i < variants.size(); ++i) {
        const std::string name = variants[i].Name();
        state.counters[name + "_ns_px"] = best[i] * perPixel;
        if (avx2 > 0) state.counters[name + "_vs_avx2"] = best[i] / avx2;
        state.counters[name + "_vs_lookup"] = best[i] / lookup;
        line.nsPerPixel.push_back(best[i] * perPixel);
    }
    state.counters["lookup_ns_px"] = lookup * perPixel;
    state.counters["memcpy_ns_px"] = copy * perPixel;
    Table().push_back(line);
}

void PrintTable() {
    const std::vector<Variant> variants = Variants();
    size_t avx2 = variants.size();
    for (size_t i = 0; i < variants.size(); ++i)
        if (!variants[i].scalar && variants[i].kernel == PackedKernel::Avx2) avx2 = i;
    std::printf("\nns per pixel (x AVX2 frame, x lookup floor)\n%-32s", "frame");
    for (const Variant& v : variants) std::printf(" %22s", v.Name().c_str());
    std::printf(" %8s %8s\n", "lookup", "memcpy");
    for (const Line& line : Table()) {
        std::printf("%-32s", line.name.c_str());
        for (size_t i = 0; i < line.nsPerPixel.size(); ++i) {
            const double ns = line.nsPerPixel[i];
            const double toAvx2 = avx2 < line.nsPerPixel.size() ? ns / line.nsPerPixel[avx2] : 0;
            char cell[64];
            std::snprintf(cell, sizeof cell, "%.3f (%.2fx, %.1fx)", ns, toAvx2, ns / line.lookup);
            std::printf(" %22s", cell);
        }
        std::printf(" %8.3f %8.3f\n", line.lookup, line.copy);
    }
}

const bool kRegistered = [] {
    for (const Size& s : kSizes) {
        for (int32_t octaves : kOctaves) {
            const std::string config = std::to_string(s.width) + "x" + std::to_string(s.height) +
                                       "/" + std::to_string(octaves);
            benchmark::RegisterBenchmark(("Palette/" + config).c_str(), BM_Kernels<PaletteFrames>,
                                         "palette", s, octaves)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
            benchmark::RegisterBenchmark(("Displacement/" + config).c_str(),
                                         BM_Kernels<DisplacementFrames>, "displacement", s, octaves)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
        }
    }
    Table();  // made before the exit handler is registered, so it outlives the handler
    std::atexit(PrintTable);
    return true;
}();

}  // namespace
}  // namespace glint

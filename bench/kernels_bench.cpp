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

#include "bench/bench_support.h"
#include "effects/displacement/displacement_effect.h"
#include "effects/palette/palette_noise_effect.h"
#include "noise/packed_kernels.h"
#include "tests/support/counting_unknown.h"

namespace glint {
namespace {

struct Size {
    int32_t width, height;
};
constexpr Size kSizes[] = {{640, 480}, {1920, 1080}, {3840, 2160}};
constexpr int32_t kOctaves[] = {1, 4, 8};

using bench::FastestOf;
using bench::Variant;

// The effects' frames, configured again for each variant (the selection of the
// renderer follows the probe at Initialize and SetOutputFormat).
class Frames {
  public:
    Frames(Size size, int32_t octaves) : size_(size), octaves_(octaves), destination_(Pixels()) {}
    virtual ~Frames() = default;
    virtual void Configure() = 0;
    virtual void Render(uint32_t frame) = 0;
    size_t Pixels() const { return static_cast<size_t>(size_.width) * size_.height; }

  protected:
    Size size_;
    int32_t octaves_;
    test::CountingUnknown outer_;
    std::vector<uint32_t> destination_;
};

class PaletteFrames : public Frames {
  public:
    PaletteFrames(Size size, int32_t octaves)
        : Frames(size, octaves), source_(Pixels()), palette_(256) {
        for (size_t i = 0; i < source_.size(); ++i)
            source_[i] = static_cast<uint8_t>(i * 7 + i / static_cast<size_t>(size.width));
        for (uint32_t i = 0; i < 256; ++i) palette_[i] = 0xFF000000u | i * 0x010203u;
    }
    void Configure() override {
        fx_.reset(new PaletteNoiseEffect(&outer_));
        fx_->Initialize(20240501, 17, 0);
        fx_->SetSourceFormat(size_.width, size_.height, 8);
        fx_->SetOutputFormat(size_.width, size_.height, 32);
        fx_->SetPalette(1024, palette_.data());
        fx_->SetAmplitude(8);
        fx_->SetDrift(1, 1);
        fx_->SetScaleShifts(3, 3, 4);
        fx_->SetOctaves(octaves_);
    }
    void Render(uint32_t frame) override {
        fx_->Render(frame, destination_.data(), size_.width * 4, source_.data(), size_.width);
    }

  private:
    std::unique_ptr<PaletteNoiseEffect> fx_;
    std::vector<uint8_t> source_;
    std::vector<uint32_t> palette_;
};

class DisplacementFrames : public Frames {
  public:
    DisplacementFrames(Size size, int32_t octaves) : Frames(size, octaves), source_(Pixels()) {
        for (size_t i = 0; i < source_.size(); ++i)
            source_[i] = 0x9E3779B9u * static_cast<uint32_t>(i);
    }
    void Configure() override {
        fx_.reset(new DisplacementEffect(&outer_));
        fx_->Initialize(20240501, 18, 0);
        fx_->SetSourceFormat(size_.width, size_.height, 32);
        fx_->SetOutputFormat(size_.width, size_.height, 32);
        fx_->SetAmplitude(6, 6);
        fx_->SetDrift(1, 0, 0, 1);
        fx_->SetScaleShifts(4, 4, 4, 4, 4, 4);
        fx_->SetOctaves(octaves_);
    }
    void Render(uint32_t frame) override {
        fx_->Render(frame, destination_.data(), size_.width * 4, source_.data(), size_.width * 4);
    }

  private:
    std::unique_ptr<DisplacementEffect> fx_;
    std::vector<uint32_t> source_;
};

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
    std::vector<uint8_t> indices(pixels);
    for (size_t i = 0; i < pixels; ++i) indices[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
    std::vector<uint32_t> palette(256), out(pixels), in(pixels, 0x12345678u);
    for (uint32_t i = 0; i < 256; ++i) palette[i] = 0xFF000000u | i * 0x010203u;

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
        lookup =
            std::min(lookup, FastestOf(runs, [&] {
                         bench::LookupFrame(out.data(), indices.data(), palette.data(), pixels);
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

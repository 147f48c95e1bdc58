// Whole frames of both effects at 640 x 480, 1920 x 1080 and 3840 x 2160 on every
// packed kernel (and the scalar renderers), each timed in alternating chunks in the
// same run against two floors of the same size:
// - "lookup": a bare 8 -> 32 bit palette lookup loop over the frame;
// - "memset": a memset of the destination frame.
// Counters: ns_px (fastest frame per pixel), lookup_ns_px, vs_lookup (frame over
// lookup) and vs_memset. Settings as in frame_bench: palette-noise at amplitude 8,
// 4 octaves, scale exponents (3, 3, 4); displacement with both fields at
// amplitude 6, 4 octaves, every exponent 4.
//
// The source of a displacement frame is a fresh buffer of the frame's size, so the
// 4K frame reads 33 MB that do not stay in any cache between frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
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

using bench::FastestOf;
using bench::Use;
using bench::Variant;

class Frames {
  public:
    explicit Frames(Size size)
        : size_(size), destination_(static_cast<size_t>(size.width) * size.height) {}
    virtual ~Frames() = default;
    virtual void Configure() = 0;
    virtual void Render(uint32_t frame) = 0;

  protected:
    Size size_;
    test::CountingUnknown outer_;
    std::vector<uint32_t> destination_;
};

class PaletteFrames : public Frames {
  public:
    explicit PaletteFrames(Size size) : Frames(size), source_(destination_.size()), palette_(256) {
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
        fx_->SetOctaves(4);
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
    explicit DisplacementFrames(Size size) : Frames(size), source_(destination_.size()) {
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
        fx_->SetOctaves(4);
    }
    void Render(uint32_t frame) override {
        fx_->Render(frame, destination_.data(), size_.width * 4, source_.data(), size_.width * 4);
    }

  private:
    std::unique_ptr<DisplacementEffect> fx_;
    std::vector<uint32_t> source_;
};

template <class Effect>
void BM_Size(benchmark::State& state, Size size, Variant variant) {
    if (!variant.Available()) {
        state.SkipWithError("kernel not supported on this processor");
        return;
    }
    const size_t pixels = static_cast<size_t>(size.width) * size.height;
    Effect frames(size);
    Use(variant);
    frames.Configure();
    std::vector<uint8_t> indices(pixels);
    for (size_t i = 0; i < pixels; ++i) indices[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
    std::vector<uint32_t> palette(256), out(pixels);
    for (uint32_t i = 0; i < 256; ++i) palette[i] = 0xFF000000u | i * 0x010203u;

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
        lookup =
            std::min(lookup, FastestOf(runs, [&] {
                         bench::LookupFrame(out.data(), indices.data(), palette.data(), pixels);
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

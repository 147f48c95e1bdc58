// The per-pixel passes alone, 480 rows of 640 columns, in every form this
// processor runs, each timed in alternating chunks in the same run against the
// floors of its kind:
// - palette passes against a bare 8 -> 32 bit lookup loop (and memset);
// - the displacement pass against a bare gather loop that reads the same moved
//   pixels through precomputed offsets (and a bare row copy).
// Counters: ns_px of the pass, floor_ns_px, vs_floor (pass over its floor).
//
// The palette passes clear the noise they read, so after the first row they map
// zero noise: their arithmetic does not depend on the values. The displacement
// pass's loads do, so its two noise rows are refilled before each row from a
// field of smooth random sums (two copies of 2.5 KB from cache, counted in the
// pass's time).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "effects/displacement/displacement_row_pass.h"
#include "effects/palette/palette_row_pass.h"
#include "noise/packed_kernels.h"

namespace glint {
namespace {

// Times the row passes that turn noise into pixels, each against a simple loop over the same
// images. A static initializer registers one benchmark per instruction-set form, and each one
// builds its input images, wraps a frame of row calls in a lambda and hands it to Compare with its
// floor. Compare lets the framework time the pass, then times both sides itself, and the counters
// come from that second part. Rows share one pass struct, whose per-row fields must be set before
// each call.
constexpr int32_t kWidth = 640, kHeight = 480;
// Widening kWidth first makes the product a size_t: 640 * 480 = 307200 pixels.
constexpr size_t kPixels = size_t{kWidth} * kHeight;

template <class Body>
double FastestOf(Body body) {
    return bench::FastestOf(3, body);
}

// Alternates the pass and its floor for a while; reports the fastest of each.
template <class Pass, class Floor>
void Compare(benchmark::State& state, Pass pass, Floor floor) {
    // This loop gives the framework its own timing. The alternating part below runs after it has
    // ended and so stays out of that figure.
    for (auto _ : state) {
        pass();
        benchmark::ClobberMemory();
    }
    // Starting values above any real time, so that the first measurement replaces them. Both are
    // in seconds.
    double best = 1e30, lowest = 1e30;
    bench::Alternate(std::chrono::milliseconds(400), [&] {
        best = std::min(best, FastestOf(pass));
        lowest = std::min(lowest, FastestOf(floor));
    });
    // Seconds per frame to nanoseconds per pixel: 0.0003072 s * 1e9 / 307200 = 1 ns.
    state.counters["ns_px"] = best * 1e9 / kPixels;
    state.counters["floor_ns_px"] = lowest * 1e9 / kPixels;
    // Both times cover the same number of pixels, so the count cancels out. A value of 2 means the
    // pass takes twice as long as its floor.
    state.counters["vs_floor"] = best / lowest;
}

struct PaletteImages {
    std::vector<uint8_t> source = std::vector<uint8_t>(kPixels);
    std::vector<uint32_t> destination = std::vector<uint32_t>(kPixels);
    std::vector<uint32_t> background = std::vector<uint32_t>(kPixels);
    std::vector<uint32_t> palette = std::vector<uint32_t>(256);
    std::vector<int32_t> noise = std::vector<int32_t>(kWidth);
    PaletteImages() {
        for (size_t i = 0; i < kPixels; ++i) {
            // The step of 7 is odd, so pixels 0 to 255 already use each of the 256 palette indices
            // once. The shifted term changes the pattern every 512 pixels: pixel 512 gives 0 ^ 1 =
            // 1.
            source[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
            // Pixels 0 to 7 get a colour of their own, 8 to 15 the key, and so on. The key must
            // equal the one given to PaletteRowPass below. The other pixels can't match it,
            // because their top byte is 0x11 and i stays below 2^24.
            background[i] = (i / 8) % 2 ? 0x00204060u : 0x11000000u | static_cast<uint32_t>(i);
        }
        // For i = 255 the product is 0x010100FD, which reaches into the top byte. The OR with 0xFF
        // absorbs that bit, so the top byte is 0xFF in every entry.
        for (uint32_t i = 0; i < 256; ++i) palette[i] = 0xFF000000u | i * 0x010203u;
    }
};

void LookupFrame(uint32_t* out, const uint8_t* in, const uint32_t* palette) {
    bench::LookupFrame(out, in, palette, kPixels);
}

// The keyed flag must fit the function: it decides whether the pass gets background rows or a null
// pointer.
void BM_PalettePass(benchmark::State& state, PaletteRowPassFunction function, bool keyed,
                    bool supported) {
    // Leaving here keeps the processor from executing instructions it lacks, and also saves
    // building the images.
    if (!supported) {
        state.SkipWithError("instruction set not supported on this processor");
        return;
    }
    PaletteImages im;
    // Source, destination and background start as null and are set for each row below. The single
    // noise row serves the whole frame.
    PaletteRowPass pass{
        im.noise.data(), nullptr, nullptr, nullptr, im.palette.data(), 3, 0x00204060u, 0, 24, 0,
        kWidth};
    Compare(
        state,
        [&] {
            for (int32_t r = 0; r < kHeight; ++r) {
                // Rows lie end to end without padding, so row 2 starts at element 1280. The cast
                // makes the multiplication a size_t one.
                pass.source = im.source.data() + size_t(r) * kWidth;
                pass.destination = im.destination.data() + size_t(r) * kWidth;
                pass.background = keyed ? im.background.data() + size_t(r) * kWidth : nullptr;
                function(pass);
            }
        },
        [&] { LookupFrame(im.destination.data(), im.source.data(), im.palette.data()); });
}

// Holds the two noise fields for the whole frame, the one-row buffers u and v that the pass works
// on, and the offsets that the gather floor reads. The fields stay unchanged after construction,
// so each frame sees the same moves.
struct DisplacementImages {
    std::vector<uint32_t> source = std::vector<uint32_t>(kPixels);
    std::vector<uint32_t> destination = std::vector<uint32_t>(kPixels);
    std::vector<int32_t> uField = std::vector<int32_t>(kPixels);
    std::vector<int32_t> vField = std::vector<int32_t>(kPixels);
    std::vector<int32_t> offsets = std::vector<int32_t>(kPixels);
    std::vector<int32_t> u = std::vector<int32_t>(kWidth), v = std::vector<int32_t>(kWidth);
    static constexpr uint32_t kShift = 26;  // moves of up to +-32 positions

    DisplacementImages() {
        // The fixed seed gives the same fields, and so the same memory access pattern, in every
        // run.
        std::mt19937 random(7);
        // Unsigned multiplication wraps, and since the factor is odd each pixel gets a different
        // value.
        for (size_t i = 0; i < kPixels; ++i) source[i] = 0x9E3779B9u * static_cast<uint32_t>(i);
        // Smooth fields: random values at every 16th column and row, blended.
        const int32_t grid = 16, cells = kWidth / grid + 2, rows = kHeight / grid + 2;
        // The grid has 42 x 32 points. The last pixel, column 639 of row 479, lies in cell (39,
        // 29) and blends with points 40 and 30, so the reads stay inside.
        std::vector<int32_t> gu(size_t(cells) * rows), gv(gu.size());
        for (auto& x : gu) x = static_cast<int32_t>(random());
        for (auto& x : gv) x = static_cast<int32_t>(random());
        for (int32_t r = 0; r < kHeight; ++r) {
            for (int32_t j = 0; j < kWidth; ++j) {
                const int32_t cj = j / grid, cr = r / grid;
                const int64_t wj = j % grid, wr = r % grid;
                // Bilinear blend of the four grid points around the pixel. At column 20, cj is 1
                // and wj is 4, so the left point weighs 12 and the right one 4. The weights of
                // both directions together sum to 256, which the final division removes, so the
                // result fits 32 bits again. The sums before it need 64 bits.
                auto blend = [&](const std::vector<int32_t>& g) {
                    auto at = [&](int32_t x, int32_t y) {
                        return int64_t{g[size_t(y) * cells + x]};
                    };
                    const int64_t top = at(cj, cr) * (grid - wj) + at(cj + 1, cr) * wj;
                    const int64_t bottom = at(cj, cr + 1) * (grid - wj) + at(cj + 1, cr + 1) * wj;
                    return static_cast<int32_t>((top * (grid - wr) + bottom * wr) / (grid * grid));
                };
                const size_t i = size_t(r) * kWidth + j;
                uField[i] = blend(gu);
                vField[i] = blend(gv);
                // A field value of 2^30 shifted by 26 is a move of 16, so column 630 would read
                // 646 and is clamped to 639. Shift and limits must match those given to
                // DisplacementRowPass, or floor and pass would read different pixels.
                const int32_t sx = std::clamp((uField[i] >> kShift) + j, 0, kWidth - 1);
                const int32_t sy = std::clamp((vField[i] >> kShift) + r, 0, kHeight - 1);
                offsets[i] = sy * kWidth + sx;
            }
        }
    }
};

// Kept out of line so that the loop is compiled as a function of its own, not merged into the
// timing code. Offsets are not checked here; the clamps in the constructor keep them within 0 to
// 307199.
__attribute__((noinline)) void GatherFrame(uint32_t* out, const uint32_t* in,
                                           const int32_t* offsets) {
    for (size_t i = 0; i < kPixels; ++i) out[i] = in[offsets[i]];
}

void BM_DisplacementPass(benchmark::State& state, DisplacementRowPassFunction function,
                         bool supported) {
    if (!supported) {
        state.SkipWithError("instruction set not supported on this processor");
        return;
    }
    DisplacementImages im;
    DisplacementRowPass pass{im.u.data(), im.v.data(),
                             nullptr,     im.source.data(),
                             kWidth,      kWidth - 1,
                             kHeight - 1, DisplacementImages::kShift,
                             0,           DisplacementImages::kShift,
                             0,           0,
                             0,           0,
                             0,           kWidth};
    Compare(
        state,
        [&] {
            for (int32_t r = 0; r < kHeight; ++r) {
                // The refill takes row r of each field, so the moves differ from row to row as
                // they do in offsets.
                std::memcpy(im.u.data(), im.uField.data() + size_t(r) * kWidth, kWidth * 4);
                std::memcpy(im.v.data(), im.vField.data() + size_t(r) * kWidth, kWidth * 4);
                pass.destination = im.destination.data() + size_t(r) * kWidth;
                // The vertical move is relative to the current row, just as r is added when
                // offsets are built.
                pass.row = r;
                function(pass);
            }
        },
        [&] { GatherFrame(im.destination.data(), im.source.data(), im.offsets.data()); });
}

// Measures the floors without any pass. Each minimum is kept across all iterations, so the
// counters show the fastest run seen, not an average.
void BM_Floors(benchmark::State& state) {
    DisplacementImages im;
    PaletteImages pm;
    double copy = 1e30, fill = 1e30, lookup = 1e30, gather = 1e30;
    for (auto _ : state) {
        copy = std::min(copy, FastestOf([&] {
                            std::memcpy(im.destination.data(), im.source.data(), kPixels * 4);
                        }));
        fill = std::min(fill,
                        FastestOf([&] { bench::MemsetFrame(im.destination.data(), kPixels, 1); }));
        lookup =
            std::min(lookup, FastestOf([&] {
                         LookupFrame(pm.destination.data(), pm.source.data(), pm.palette.data());
                     }));
        gather =
            std::min(gather, FastestOf([&] {
                         GatherFrame(im.destination.data(), im.source.data(), im.offsets.data());
                     }));
    }
    state.counters["memset_ns_px"] = fill * 1e9 / kPixels;
    state.counters["copy_ns_px"] = copy * 1e9 / kPixels;
    state.counters["lookup_ns_px"] = lookup * 1e9 / kPixels;
    state.counters["gather_ns_px"] = gather * 1e9 / kPixels;
}
// The fixed count stops the framework from choosing its own number of iterations.
BENCHMARK(BM_Floors)->Iterations(20);

// The initializer runs before main, so the benchmarks exist by the time the framework looks for
// them. The value itself carries no information.
const bool kRegistered = [] {
    struct Form {
        const char* name;
        bool supported;
        PaletteRowPassFunction palette, keyed;
        DisplacementRowPassFunction displacement;
    };
    // A null pointer means that the form has no such pass and nothing is registered for it. Forms
    // the processor can't run are still registered and report themselves as skipped.
    std::vector<Form> forms{{"scalar", true, MapNoiseRow, MapNoiseRowKeyed, DisplaceRow}};
#ifdef GLINTFX_HAVE_X86_KERNELS
    const bool sse2 = PackedKernelSupported(PackedKernel::Sse2);
    const bool avx2 = PackedKernelSupported(PackedKernel::Avx2);
    forms.push_back({"sse2", sse2, MapNoiseRowSse2, MapNoiseRowKeyedSse2, DisplaceRowSse2});
    forms.push_back({"avx2", avx2, MapNoiseRowAvx2, MapNoiseRowKeyedAvx2, DisplaceRowAvx2});
    forms.push_back({"avx2-loads", avx2, MapNoiseRowAvx2Loads, MapNoiseRowKeyedAvx2Loads, nullptr});
    const bool avx512 = PackedKernelSupported(PackedKernel::Avx512);
    // The palette passes of this form need VBMI on top of AVX-512, the displacement sweep does
    // not. A processor with only the latter skips "avx512" but runs "avx512-sweep".
    const bool vbmi = avx512 && (ProcessorFeatures() & kFeatureAvx512Vbmi) != 0;
    forms.push_back({"avx512", vbmi, MapNoiseRowAvx512, MapNoiseRowKeyedAvx512, nullptr});
    forms.push_back({"avx512-sweep", avx512, nullptr, nullptr, DisplaceRowAvx512});
#endif
    for (const Form& f : forms) {
        const std::string name = f.name;
        // This test covers the keyed pass too, so a form that sets palette must also set keyed.
        if (f.palette) {
            benchmark::RegisterBenchmark(("PalettePass/" + name).c_str(), BM_PalettePass, f.palette,
                                         false, f.supported);
            benchmark::RegisterBenchmark(("PalettePassKeyed/" + name).c_str(), BM_PalettePass,
                                         f.keyed, true, f.supported);
        }
        if (f.displacement)
            benchmark::RegisterBenchmark(("DisplacementPass/" + name).c_str(), BM_DisplacementPass,
                                         f.displacement, f.supported);
    }
    return true;
}();

}  // namespace
}  // namespace glint

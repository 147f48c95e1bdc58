// Row accumulation speed: ns per column-octave of the scalar accumulation and of
// both packed kernels (plain integer, MMX), over 640 columns, 1 and 4 octaves, x
// scale exponents 0 and 4 (dx = 0x10000 >> exponent).
//
// Each kernel is set beside a floor: a loop that does only the per-column work of
// that kernel (fade lookup, the x blend, centring, shift, add into the row) with
// fixed corner values, so no corner is ever recomputed and no cell change tested.
// The Floor/... rows show the floors alone. Every kernel row then times itself
// against its floor in alternating chunks and reports the fastest chunk of each
// ("best_ns", "floor_ns", per column-octave) and their quotient, "ratio".
//
// The packed kernels run QuarterScale (the other forms differ only in the shift
// amount of a level). On x86-64 the compiler carries the MMX intrinsics out on
// SSE2 registers; the i686 build runs them on the MMX registers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#if defined(__i386__) || defined(__x86_64__)
#include <mmintrin.h>
#endif

#include "noise/noise.h"
#include "noise/packed_kernels.h"

namespace glint {
namespace {

constexpr int32_t kColumns = 640;
constexpr uint32_t kX0 = 0x12345678, kZ0 = 0x00ABCDEF;
constexpr int32_t kY0 = 0x01234567;

enum class Kind { Scalar, Plain, Mmx };

const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::Scalar:
            return "scalar";
        case Kind::Plain:
            return "plain";
        case Kind::Mmx:
            return "mmx";
    }
    return "?";
}

const NoiseLattice& Lattice(bool fifteenBit) {
    static const NoiseLattice* lattices = [] {
        static NoiseLattice l[2];
        FillNoiseLattice(l[0], 0, 20240501);
        FillNoiseLattice(l[1], 1, 20240501);
        return l;
    }();
    return lattices[fifteenBit ? 1 : 0];
}

void RunKernel(Kind kind, int32_t* row, uint32_t dx, int32_t octaves) {
    switch (kind) {
        case Kind::Scalar:
            AccumulateNoiseRow(&Lattice(false), row, kX0, dx, kY0, kZ0, octaves, 0, kColumns);
            break;
        case Kind::Plain:
            AccumulateNoiseRowPackedPlain(&Lattice(true), row, kX0, dx, kY0, kZ0, octaves, 0,
                                          kColumns, PackedNoiseForm::QuarterScale);
            break;
        case Kind::Mmx:
#ifdef GLINT_HAVE_MMX_KERNEL
            AccumulateNoiseRowPackedMmx(&Lattice(true), row, kX0, dx, kY0, kZ0, octaves, 0,
                                        kColumns, PackedNoiseForm::QuarterScale);
#endif
            break;
    }
}

// ---- floors: the per-column work of each kernel, corners held fixed

void ScalarFloor(int32_t* row, uint32_t dx, int32_t octaves, uint32_t c0, uint32_t c1) {
    uint32_t* out = reinterpret_cast<uint32_t*>(row);
    uint32_t x = kX0, step = dx;
    for (int32_t n = octaves - 1; n >= 0; --n) {
        const int shift = n & 31;
        uint32_t X = x;
        for (int32_t j = 0; j < kColumns; ++j) {
            const uint32_t wx = FadeTable[(X >> 8) & 255];
            const uint32_t v = c0 * (0xFFFF - wx) + c1 * wx;
            out[j] += static_cast<uint32_t>(static_cast<int32_t>((v >> 1) - 0x3FFFFFFFu) >> shift);
            X += step;
        }
        x >>= 1;
        step >>= 1;
    }
}

void PlainFloor(int32_t* row, uint32_t dx, int32_t octaves, int32_t c0, int32_t c1) {
    uint32_t* out = reinterpret_cast<uint32_t*>(row);
    uint32_t x = kX0, step = dx;
    for (int32_t n = octaves - 1; n >= 0; --n) {
        const int shift = n + 1 >= 32 ? 31 : n + 1;  // QuarterScale
        uint32_t X = x;
        for (int32_t j = 0; j < kColumns; ++j) {
            const uint32_t fade = FadeTable[(X >> 8) & 255];
            const int32_t hx = static_cast<int32_t>(fade >> 1);
            const int32_t hxc = static_cast<int32_t>((0xFFFF - fade) >> 1);
            const int32_t d = c1 * hx + c0 * hxc - 0x1FFFFFFF;
            out[j] += static_cast<uint32_t>(d >> shift);
            X += step;
        }
        x >>= 1;
        step >>= 1;
    }
}

#ifdef GLINT_HAVE_MMX_KERNEL
void MmxFloor(int32_t* row, uint32_t dx, int32_t octaves, int16_t c0, int16_t c1) {
    uint32_t* out = reinterpret_cast<uint32_t*>(row);
    const __m64 centre = _mm_set1_pi32(0x1FFFFFFF);
    const __m64 corners = _mm_set_pi16(0, 0, c0, c1);
    uint32_t x = kX0, step = dx;
    for (int32_t n = octaves - 1; n >= 0; --n) {
        const __m64 count = _mm_cvtsi32_si64(n + 1);
        uint32_t X = x;
        for (int32_t j = 0; j < kColumns; ++j) {
            const uint32_t fade = FadeTable[(X >> 8) & 255];
            const __m64 weights =
                _mm_cvtsi32_si64(static_cast<int>((fade >> 1) | (((0xFFFF - fade) >> 1) << 16)));
            const __m64 d = _mm_sub_pi32(_mm_madd_pi16(corners, weights), centre);
            out[j] += static_cast<uint32_t>(_mm_cvtsi64_si32(_mm_sra_pi32(d, count)));
            X += step;
        }
        x >>= 1;
        step >>= 1;
    }
}
#endif

void RunFloor(Kind kind, int32_t* row, uint32_t dx, int32_t octaves) {
    // Corner values the compiler cannot fold.
    uint32_t c0 = 23353, c1 = 40307;
    benchmark::DoNotOptimize(c0);
    benchmark::DoNotOptimize(c1);
    switch (kind) {
        case Kind::Scalar:
            ScalarFloor(row, dx, octaves, c0, c1);
            break;
        case Kind::Plain:
            PlainFloor(row, dx, octaves, static_cast<int32_t>(c0 >> 1),
                       static_cast<int32_t>(c1 >> 1));
            break;
        case Kind::Mmx:
#ifdef GLINT_HAVE_MMX_KERNEL
            MmxFloor(row, dx, octaves, static_cast<int16_t>(c0 >> 1),
                     static_cast<int16_t>(c1 >> 1));
#endif
            break;
    }
}

bool Available(Kind kind) {
    return kind != Kind::Mmx || PackedKernelSupported(PackedKernel::Mmx);
}

// Timing of kernel against floor on a shared machine: both run in alternating
// chunks of calls, and each keeps its fastest chunk (interference only ever adds
// time), so the ratio compares the two at their best in the same minute.
constexpr int kChunk = 16;

template <class Body>
double FastestChunkSeconds(std::vector<int32_t>& row, Body body) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kChunk; ++i) {
        body(row.data());
        benchmark::ClobberMemory();
    }
    ClearPackedState();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void SetPerColumnOctave(benchmark::State& state, int32_t octaves) {
    state.counters["per_col_oct"] = benchmark::Counter(
        double(kColumns) * octaves,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Kernel(benchmark::State& state, Kind kind) {
    if (!Available(kind)) {
        state.SkipWithError("kernel not supported on this processor");
        return;
    }
    const uint32_t dx = 0x10000u >> state.range(0);
    const int32_t octaves = static_cast<int32_t>(state.range(1));
    std::vector<int32_t> row(kColumns, 0);
    benchmark::DoNotOptimize(row.data());
    for (auto _ : state) {
        RunKernel(kind, row.data(), dx, octaves);
        benchmark::ClobberMemory();
    }
    ClearPackedState();

    double kernel = 1e30, floor = 1e30;
    const auto kernelBody = [&](int32_t* r) { RunKernel(kind, r, dx, octaves); };
    const auto floorBody = [&](int32_t* r) { RunFloor(kind, r, dx, octaves); };
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < until) {
        kernel = std::min(kernel, FastestChunkSeconds(row, kernelBody));
        floor = std::min(floor, FastestChunkSeconds(row, floorBody));
    }
    SetPerColumnOctave(state, octaves);
    const double perChunk = 1e9 / (double(kColumns) * octaves * kChunk);
    state.counters["best_ns"] = kernel * perChunk;
    state.counters["floor_ns"] = floor * perChunk;
    state.counters["ratio"] = kernel / floor;
}

void BM_Floor(benchmark::State& state, Kind kind) {
    if (!Available(kind)) {
        state.SkipWithError("kernel not supported on this processor");
        return;
    }
    const uint32_t dx = 0x10000u >> state.range(0);
    const int32_t octaves = static_cast<int32_t>(state.range(1));
    std::vector<int32_t> row(kColumns, 0);
    benchmark::DoNotOptimize(row.data());
    for (auto _ : state) {
        RunFloor(kind, row.data(), dx, octaves);
        benchmark::ClobberMemory();
    }
    ClearPackedState();
    SetPerColumnOctave(state, octaves);
}

// Arguments: x scale exponent, octaves.
void Configurations(benchmark::internal::Benchmark* b) {
    b->ArgNames({"exp", "oct"});
    for (int64_t exponent : {0, 4})
        for (int64_t octaves : {1, 4}) b->Args({exponent, octaves});
}

const bool kRegistered = [] {
    for (Kind kind : {Kind::Scalar, Kind::Plain, Kind::Mmx}) {
        const std::string name = KindName(kind);
        benchmark::RegisterBenchmark(("Floor/" + name).c_str(), BM_Floor, kind)
            ->Apply(Configurations);
        benchmark::RegisterBenchmark(("Kernel/" + name).c_str(), BM_Kernel, kind)
            ->Apply(Configurations);
    }
    return true;
}();

}  // namespace
}  // namespace glint

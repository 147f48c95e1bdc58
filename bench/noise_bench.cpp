// Row accumulation speed: ns per column-octave of the scalar accumulation and of
// every packed kernel (plain integer, MMX, SSE2, AVX2), each through its row entry
// point ("Kernel/...") and from a column plan laid out beforehand ("Planned/...",
// the way a renderer runs a frame), over 640 columns, 1 and 4 octaves, x scale
// exponents 0 and 4 (dx = 0x10000 >> exponent). "Plan/..." times the laying out
// alone, once per frame in a renderer.
//
// Each kernel is set beside a floor: a loop that does only the per-column work of
// that kind of kernel with fixed corner values, so no corner is ever computed and
// no cell change tested: for the row kernels the fade lookup, the x blend,
// centring, shift and add into the row; for the SIMD widths the same on 4 or 8
// columns per instruction with the weights read from a plan. The Floor/... rows
// show the floors alone. Every kernel row times itself against its floor and
// against the MMX row kernel in alternating chunks and reports the fastest chunk
// of each ("best_ns", "floor_ns", "mmx_ns", per column-octave) and the quotients
// "ratio" (to the floor) and "vs_mmx" (MMX time over this kernel's: its speed-up).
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
#include <immintrin.h>
#include <mmintrin.h>
#endif

#include "noise/noise.h"
#include "noise/packed_kernels.h"
#include "noise/packed_layout.h"

namespace glint {
namespace {

constexpr int32_t kColumns = 640;
constexpr uint32_t kX0 = 0x12345678, kZ0 = 0x00ABCDEF;
constexpr int32_t kY0 = 0x01234567;

enum class Kind { Scalar, Plain, Mmx, Sse2, Avx2 };

const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::Scalar:
            return "scalar";
        case Kind::Plain:
            return "plain";
        case Kind::Mmx:
            return "mmx";
        case Kind::Sse2:
            return "sse2";
        case Kind::Avx2:
            return "avx2";
    }
    return "?";
}

PackedKernel KernelOf(Kind kind) {
    switch (kind) {
        case Kind::Mmx:
            return PackedKernel::Mmx;
        case Kind::Sse2:
            return PackedKernel::Sse2;
        case Kind::Avx2:
            return PackedKernel::Avx2;
        default:
            return PackedKernel::Plain;
    }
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
    if (kind == Kind::Scalar) {
        AccumulateNoiseRow(&Lattice(false), row, kX0, dx, kY0, kZ0, octaves, 0, kColumns);
        return;
    }
    PackedKernelFunction(KernelOf(kind))(&Lattice(true), row, kX0, dx, kY0, kZ0, octaves, 0,
                                         kColumns, PackedNoiseForm::QuarterScale);
}

// The plan of a frame's rows, laid out before the timing (again only when the x
// inputs change).
const NoiseColumnPlan& PlanFor(uint32_t dx, int32_t octaves) {
    static NoiseColumnPlan plan;
    static uint32_t plannedDx = ~0u;
    static int32_t plannedOctaves = -1;
    if (dx != plannedDx || octaves != plannedOctaves) {
        ReserveNoiseColumnPlan(plan, kColumns);
        // The common layout, which every kernel measured here reads (the AVX-512
        // kernel lays out blocks of its own).
        const PackedKernel active = ActivePackedKernel();
        ForcePackedKernel(PackedKernel::Plain);
        PlanNoiseColumns(plan, &Lattice(true), kX0, dx, octaves, 0, kColumns);
        ForcePackedKernel(active);
        plannedDx = dx;
        plannedOctaves = octaves;
    }
    return plan;
}

void RunPlanned(Kind kind, const NoiseColumnPlan& plan, int32_t* row) {
    PlannedKernelFunction(KernelOf(kind))(PlanState(plan), row, kY0, kZ0,
                                          PackedNoiseForm::QuarterScale);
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

#ifdef GLINTFX_HAVE_MMX_KERNEL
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

// The SIMD floors: a plan's weights times fixed corner pairs, 4 or 8 columns per
// multiply-add, summed over the levels in registers and added into the row once.
__attribute__((target("sse2"))) void Sse2Floor(int32_t* row, const NoiseColumnPlan& plan,
                                               uint32_t pair) {
    const __m128i centre = _mm_set1_epi32(0x1FFFFFFF);
    const __m128i pairs = _mm_set1_epi32(static_cast<int>(pair));
    const NoisePlanState& state = PlanState(plan);
    const uint32_t levels = static_cast<uint32_t>(state.varyingLevels);
    for (int32_t g = 0; g < state.groups; ++g) {
        const NoisePlanBlock* blocks = state.blocks + static_cast<uint32_t>(g) * levels;
        __m128i sum0 = _mm_setzero_si128(), sum1 = sum0;
        for (uint32_t k = 0; k < levels; ++k) {
            const __m128i count = _mm_cvtsi32_si128(static_cast<int>(levels - k));
            const __m128i* w = reinterpret_cast<const __m128i*>(blocks[k].weights);
            sum0 = _mm_add_epi32(
                sum0, _mm_sra_epi32(
                          _mm_sub_epi32(_mm_madd_epi16(pairs, _mm_loadu_si128(w)), centre), count));
            sum1 = _mm_add_epi32(
                sum1,
                _mm_sra_epi32(_mm_sub_epi32(_mm_madd_epi16(pairs, _mm_loadu_si128(w + 1)), centre),
                              count));
        }
        __m128i* out = reinterpret_cast<__m128i*>(row + 8 * g);
        _mm_storeu_si128(out, _mm_add_epi32(_mm_loadu_si128(out), sum0));
        _mm_storeu_si128(out + 1, _mm_add_epi32(_mm_loadu_si128(out + 1), sum1));
    }
}

__attribute__((target("avx2"))) void Avx2Floor(int32_t* row, const NoiseColumnPlan& plan,
                                               uint32_t pair) {
    const __m256i centre = _mm256_set1_epi32(0x1FFFFFFF);
    const __m256i pairs = _mm256_set1_epi32(static_cast<int>(pair));
    const NoisePlanState& state = PlanState(plan);
    const uint32_t levels = static_cast<uint32_t>(state.varyingLevels);
    for (int32_t g = 0; g < state.groups; ++g) {
        const NoisePlanBlock* blocks = state.blocks + static_cast<uint32_t>(g) * levels;
        __m256i sum = _mm256_setzero_si256();
        for (uint32_t k = 0; k < levels; ++k) {
            const __m256i w =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blocks[k].weights));
            sum = _mm256_add_epi32(
                sum, _mm256_sra_epi32(_mm256_sub_epi32(_mm256_madd_epi16(pairs, w), centre),
                                      _mm_cvtsi32_si128(static_cast<int>(levels - k))));
        }
        __m256i* out = reinterpret_cast<__m256i*>(row + 8 * g);
        _mm256_storeu_si256(out, _mm256_add_epi32(_mm256_loadu_si256(out), sum));
    }
}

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
#ifdef GLINTFX_HAVE_MMX_KERNEL
            MmxFloor(row, dx, octaves, static_cast<int16_t>(c0 >> 1),
                     static_cast<int16_t>(c1 >> 1));
#endif
            break;
        case Kind::Sse2:
        case Kind::Avx2: {
            const NoiseColumnPlan& plan = PlanFor(dx, octaves);
            const uint32_t pair = (c0 >> 1) | (c1 >> 1) << 16;
            if (kind == Kind::Sse2) {
                Sse2Floor(row, plan, pair);
            } else {
                Avx2Floor(row, plan, pair);
            }
            break;
        }
    }
}

bool Available(Kind kind) {
    return kind == Kind::Scalar || PackedKernelSupported(KernelOf(kind));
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

// Times body against its floor and the MMX row kernel in alternating chunks.
template <class Body>
void Compare(benchmark::State& state, Kind floorKind, std::vector<int32_t>& row, uint32_t dx,
             int32_t octaves, Body body) {
    double kernel = 1e30, floor = 1e30, mmx = 1e30;
    const bool withMmx = Available(Kind::Mmx);
    const auto floorBody = [&](int32_t* r) { RunFloor(floorKind, r, dx, octaves); };
    const auto mmxBody = [&](int32_t* r) { RunKernel(Kind::Mmx, r, dx, octaves); };
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until) {
        kernel = std::min(kernel, FastestChunkSeconds(row, body));
        floor = std::min(floor, FastestChunkSeconds(row, floorBody));
        if (withMmx) mmx = std::min(mmx, FastestChunkSeconds(row, mmxBody));
    }
    SetPerColumnOctave(state, octaves);
    const double perChunk = 1e9 / (double(kColumns) * octaves * kChunk);
    state.counters["best_ns"] = kernel * perChunk;
    state.counters["floor_ns"] = floor * perChunk;
    state.counters["ratio"] = kernel / floor;
    if (withMmx) {
        state.counters["mmx_ns"] = mmx * perChunk;
        state.counters["vs_mmx"] = mmx / kernel;
    }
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
    Compare(state, kind, row, dx, octaves, [&](int32_t* r) { RunKernel(kind, r, dx, octaves); });
}

void BM_Planned(benchmark::State& state, Kind kind) {
    if (!Available(kind)) {
        state.SkipWithError("kernel not supported on this processor");
        return;
    }
    const uint32_t dx = 0x10000u >> state.range(0);
    const int32_t octaves = static_cast<int32_t>(state.range(1));
    std::vector<int32_t> row(kColumns, 0);
    benchmark::DoNotOptimize(row.data());
    const NoiseColumnPlan& plan = PlanFor(dx, octaves);
    for (auto _ : state) {
        RunPlanned(kind, plan, row.data());
        benchmark::ClobberMemory();
    }
    ClearPackedState();
    Compare(state, kind, row, dx, octaves, [&](int32_t* r) { RunPlanned(kind, plan, r); });
}

void BM_Plan(benchmark::State& state) {
    const uint32_t dx = 0x10000u >> state.range(0);
    const int32_t octaves = static_cast<int32_t>(state.range(1));
    static NoiseColumnPlan plan;
    ReserveNoiseColumnPlan(plan, kColumns);
    for (auto _ : state) {
        PlanNoiseColumns(plan, &Lattice(true), kX0, dx, octaves, 0, kColumns);
        benchmark::ClobberMemory();
    }
    SetPerColumnOctave(state, octaves);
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
    for (Kind kind : {Kind::Scalar, Kind::Plain, Kind::Mmx, Kind::Sse2, Kind::Avx2}) {
        const std::string name = KindName(kind);
        benchmark::RegisterBenchmark(("Floor/" + name).c_str(), BM_Floor, kind)
            ->Apply(Configurations);
        benchmark::RegisterBenchmark(("Kernel/" + name).c_str(), BM_Kernel, kind)
            ->Apply(Configurations);
        if (kind != Kind::Scalar)
            benchmark::RegisterBenchmark(("Planned/" + name).c_str(), BM_Planned, kind)
                ->Apply(Configurations);
    }
    benchmark::RegisterBenchmark("Plan", BM_Plan)->Apply(Configurations);
    return true;
}();

}  // namespace
}  // namespace glint

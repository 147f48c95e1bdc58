// Shared pieces of the libFuzzer harnesses: the decoder of a fuzz input into
// hostile argument values, the allocation gate (a size cap and injected failures
// of tests/support/allocation_hooks, armed only around library calls), caller
// buffers of exactly the documented size with AddressSanitizer poison on the
// bytes that must not be touched, the failure report, and an optional readable
// trace.
//
// Every harness decodes its input into a sequence of operations on one object,
// predicts the status of each from a model of the documented behaviour, and stops
// the run (abort) on any difference: a wrong status, a getter that disagrees with
// what was set, a write outside the documented region, an allocation in Render.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "glintfx.h"
#include "tests/support/counting_unknown.h"

namespace glint::fuzz {

// ------------------------------------------------------------------ failures

// The messages use C99 formats (%zu, PRIu64), which mingw's stdio provides too.
#ifdef __MINGW32__
#define GLINTFX_FUZZ_PRINTF(f, a) __attribute__((format(gnu_printf, f, a)))
#else
#define GLINTFX_FUZZ_PRINTF(f, a) __attribute__((format(printf, f, a)))
#endif

// Prints the message (after the trace so far, if tracing) and aborts.
[[noreturn]] void Fail(const char* format, ...) GLINTFX_FUZZ_PRINTF(1, 2);

#define GLINTFX_FUZZ_CHECK(condition, ...)                  \
    do {                                                    \
        if (!(condition)) ::glint::fuzz::Fail(__VA_ARGS__); \
    } while (0)

// The trace: with GLINTFX_FUZZ_TRACE=1 in the environment every operation is
// printed as a call, so that a crashing input reads as a test case.
bool Tracing();
void Trace(const char* format, ...) GLINTFX_FUZZ_PRINTF(1, 2);

// Compares a status with the prediction; prints it when tracing.
void ExpectStatus(const char* call, HRESULT actual, HRESULT expected);

// ---------------------------------------------------------------- allocator

// Allocations larger than this fail while the gate is armed, as they would on a
// machine without the memory; the harnesses stay fast and within their limits.
constexpr size_t kAllocationCap = size_t{4} << 20;
// The largest image buffer a harness gives Render; a larger one that the
// documentation asks for means the call is skipped, unless Render must refuse it.
constexpr size_t kRenderBufferCap = size_t{1} << 20;

// Counts and fails allocations made while armed (library calls only).
struct AllocationGate {
    static void Arm();
    static void Disarm();
    // The n-th allocation (1 = the first) of the next armed call fails; the plan
    // ends with that call.
    static void FailInNextCall(uint32_t n);
    static void CancelFailure();
    // Allocations made while armed since the last Arm().
    static uint64_t Count();
};

// Arms the gate for one library call.
class ArmedCall {
  public:
    ArmedCall() { AllocationGate::Arm(); }
    ~ArmedCall() { AllocationGate::Disarm(); }
    ArmedCall(const ArmedCall&) = delete;
    ArmedCall& operator=(const ArmedCall&) = delete;
};

// ------------------------------------------------------------------ buffers

// A caller buffer of exactly `bytes` bytes (a zero-byte block for 0), filled with a
// pattern. Ranges may be poisoned so that AddressSanitizer reports any access to
// them; everything is unpoisoned again before the buffer is checked or freed.
// Without AddressSanitizer guard bands on both sides are checked instead.
class ExactBuffer {
  public:
    explicit ExactBuffer(uint64_t bytes);
    ~ExactBuffer();
    ExactBuffer(const ExactBuffer&) = delete;
    ExactBuffer& operator=(const ExactBuffer&) = delete;

    uint8_t* data() { return data_; }
    size_t size() const { return size_; }

    void Fill(uint32_t pattern);  // word i = pattern ^ i, bytewise little-endian
    void Poison(size_t offset, size_t length);
    void Unpoison(size_t offset, size_t length);
    void UnpoisonAll();
    // Keeps a copy so that Unchanged() can compare later.
    void Snapshot();
    // Whether byte i equals the snapshot.
    bool Unchanged(size_t offset) const { return data_[offset] == snapshot_[offset]; }
    bool AllUnchanged() const;
    // Fails when a guard band (builds without AddressSanitizer) was written.
    void CheckGuards() const;

  private:
    uint8_t* block_;
    uint8_t* data_;
    size_t size_;
    std::vector<uint8_t> snapshot_;
};

// Image rows of a buffer: `rows` rows of `bytesPerRow` bytes each (0 when either is
// not positive), row r starting r x stepBytes after row 0; stepBytes may be
// negative. The exact span of those rows and where row 0 lies in it.
struct RowSpan {
    uint64_t bytes = 0;          // 0: nothing to hold
    uint64_t rowZeroOffset = 0;  // offset of row 0's first byte within the span
};
RowSpan SpanOfRows(int64_t rows, int64_t bytesPerRow, int64_t stepBytes);

// ------------------------------------------------------------------ packed path

// The kernel behind the packed accumulation (bits 0-1: plain, MMX, SSE2, AVX2; the
// plain one where the processor lacks the chosen one) and whether the packed
// renderers may lay their columns out in plans (bit 2 clear), for one input.
void ChoosePackedPath(uint8_t setup);

// ------------------------------------------------------------------ model

// The effect types that Initialize accepts, and those that allow many octaves.
inline bool KnownType(int32_t t) {
    return t == 1 || t == 2 || t == 17 || t == 18;
}
inline bool ManyOctaves(int32_t t) {
    return t == 17 || t == 18;
}
int32_t Clamp32(int64_t v);

// ------------------------------------------------------------------ decoder

// Values are drawn with a leaning towards the ones that break code: mostly small
// values of a plausible range, often a boundary value, sometimes any 32-bit value.
class Decoder {
  public:
    Decoder(const uint8_t* data, size_t size) : in_(data, size) {}

    bool More() { return in_.remaining_bytes() > 0; }
    uint8_t Byte() { return in_.ConsumeIntegral<uint8_t>(); }
    bool Bool() { return in_.ConsumeBool(); }
    uint32_t Any32() { return in_.ConsumeIntegral<uint32_t>(); }
    int32_t InRange(int32_t low, int32_t high) {
        return in_.ConsumeIntegralInRange<int32_t>(low, high);
    }
    template <class T, size_t N>
    T Pick(const T (&values)[N]) {
        return in_.PickValueInArray(values);
    }
    // Mode byte: 0..159 a value in [low, high]; 160..207 a boundary value; 208..255
    // any 32-bit value.
    int32_t Int(int32_t low, int32_t high);
    // The same with a base: base + [low, high] (wrapping), a boundary, or any.
    int32_t Near(int64_t base, int32_t low, int32_t high);

  private:
    FuzzedDataProvider in_;
};

// ------------------------------------------------------- steps of both effects

// A library call with the gate armed; `mayAllocate` false checks that it did not.
template <class F>
HRESULT ArmedLibraryCall(bool mayAllocate, const char* name, F&& call) {
    HRESULT status;
    {
        ArmedCall armed;
        status = call();
    }
    if (!mayAllocate && AllocationGate::Count() != 0)
        Fail("%s allocated %" PRIu64 " times", name, AllocationGate::Count());
    return status;
}

// An effect made outside a host, on a counting controlling unknown: the harness
// holds `references` references to it and has made `queries` queries through it.
struct EffectReferences {
    IUnknown* fx;
    test::CountingUnknown* outer;
    long references = 1;
    int queries = 0;
};

// Releases every reference, checking the count that each Release returns. The
// object itself is the caller's to free.
void ReleaseAll(EffectReferences& r);

// A query for a decoded interface id through the effect: it must reach the
// controlling unknown, whose E_NOINTERFACE comes back with *out cleared.
void QueryThroughEffect(Decoder& in, EffectReferences& r);

// Initialize's arguments and the probe's answer for one call.
struct InitializeArguments {
    uint32_t seed;
    int32_t type;
    int32_t reserved;
    int32_t packed;
};

// Decodes them, forces the probe to the decoded answer and traces the call.
InitializeArguments DecodeInitialize(Decoder& in);

}  // namespace glint::fuzz

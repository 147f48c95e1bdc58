/*
 * Supplies the effect harnesses with failure reports, control over the library's allocations,
 * guarded caller buffers and decoded arguments. A planned allocation failure waits in file-level
 * state until the gate is armed for the next library call, and is used up there. Buffers are sized
 * by the span computation, filled and snapshotted, then poisoned around the call and compared
 * after it. Any broken expectation ends in Fail, which aborts, so callers go on only with results
 * that matched.
 */
#include "fuzz/fuzz_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define GLINTFX_FUZZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GLINTFX_FUZZ_ASAN 1
#endif
#endif

#ifdef GLINTFX_FUZZ_ASAN
#include <sanitizer/asan_interface.h>
#else
// Without AddressSanitizer (the corpus replay of the Windows build) poisoning is
// a no-op and the guard bands around each buffer catch stray writes instead.
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "client/status.h"
#include "noise/packed_kernels.h"
#include "tests/support/allocation_hooks.h"

namespace glint::fuzz {

using client::StatusName;

// ------------------------------------------------------------------ failures

namespace {

bool TraceFromEnvironment() {
    const char* value = std::getenv("GLINTFX_FUZZ_TRACE");
    return value && value[0] == '1';
}

}  // namespace

bool Tracing() {
    // The environment is read once, at the first call; later changes to it have no effect.
    static const bool tracing = TraceFromEnvironment();
    return tracing;
}

void Trace(const char* format, ...) {
    if (!Tracing()) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

// Prints whether or not tracing is on, and does not return.
void Fail(const char* format, ...) {
    std::fprintf(stderr, "\n*** glintfx fuzz check failed: ");
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fprintf(stderr, "\n");
    std::abort();
}

void ExpectStatus(const char* call, HRESULT actual, HRESULT expected) {
    // Traced before the comparison, so the log also shows the status that ends the run.
    Trace("  %s -> %s\n", call, StatusName(actual));
    if (actual != expected)
        Fail("%s returned %s (0x%08X), expected %s", call, StatusName(actual),
             static_cast<unsigned>(actual), StatusName(expected));
}

// ---------------------------------------------------------------- allocator

namespace {

bool g_armed = false;
// Counted from 1 within the next armed call; 0 means no planned failure.
uint32_t g_failInNextCall = 0;
uint64_t g_countAtArm = 0;
uint64_t g_count = 0;  // allocations of the last armed call, once it has ended

}  // namespace

void AllocationGate::Arm() {
    g_armed = true;
    g_countAtArm = test::AllocationCount();
    test::LimitAllocationSize(kAllocationCap);
    test::FailAllocations(g_failInNextCall);
    // The request is cleared as soon as it is handed over, so it applies to a single call and not
    // to those after it.
    g_failInNextCall = 0;
}
void AllocationGate::Disarm() {
    g_armed = false;
    // The count is kept because callers may ask for it after the call has ended.
    g_count = test::AllocationCount() - g_countAtArm;
    test::LimitAllocationSize(SIZE_MAX);
    test::FailAllocations(0);
}
void AllocationGate::FailInNextCall(uint32_t n) {
    g_failInNextCall = n;
}
void AllocationGate::CancelFailure() {
    g_failInNextCall = 0;
}
uint64_t AllocationGate::Count() {
    return g_armed ? test::AllocationCount() - g_countAtArm : g_count;
}

// ------------------------------------------------------------------ buffers

namespace {
#ifdef GLINTFX_FUZZ_ASAN
constexpr size_t kGuard = 0;  // the sanitizer's red zones border the block
#else
constexpr size_t kGuard = 64;
#endif
constexpr uint8_t kGuardByte = 0xA7;
}  // namespace

ExactBuffer::ExactBuffer(uint64_t bytes) : size_(static_cast<size_t>(bytes)) {
    // malloc(0) may return null; a zero-byte request is made as one byte whose only
    // byte is poisoned, so that the block is as unusable as an empty one.
    block_ = static_cast<uint8_t*>(std::malloc((size_ ? size_ : 1) + 2 * kGuard));
    if (!block_) Fail("no memory for a caller buffer of %zu bytes", size_);
    data_ = block_ + kGuard;
    // With the sanitizer kGuard is 0 and neither band is written.
    std::memset(block_, kGuardByte, kGuard);
    std::memset(data_ + size_, kGuardByte, kGuard);
    if (!size_) ASAN_POISON_MEMORY_REGION(data_, 1);
}

ExactBuffer::~ExactBuffer() {
    // Lifting the poison first leaves no mark of ours on memory that goes back to the allocator.
    // The guards are then checked once more, for harnesses that did not do so after the call.
    UnpoisonAll();
    CheckGuards();
    std::free(block_);
}

void ExactBuffer::CheckGuards() const {
    for (size_t i = 0; i < kGuard; ++i)
        if (block_[i] != kGuardByte || data_[size_ + i] != kGuardByte)
            Fail("a write outside a caller buffer of %zu bytes", size_);
}

void ExactBuffer::Fill(uint32_t pattern) {
    for (size_t i = 0; i < size_; ++i) {
        // The word's index is mixed in, so neighbouring words differ and a moved or repeated word
        // shows. Bytes go low first: with pattern 0xD5D5D500, byte 4 is 0x01 and byte 5 is 0xD5.
        const uint32_t word = pattern ^ static_cast<uint32_t>(i / 4);
        data_[i] = static_cast<uint8_t>(word >> (8 * (i % 4)));
    }
}

void ExactBuffer::Poison(size_t offset, size_t length) {
    if (length) ASAN_POISON_MEMORY_REGION(data_ + offset, length);
}

void ExactBuffer::Unpoison(size_t offset, size_t length) {
    if (length) ASAN_UNPOISON_MEMORY_REGION(data_ + offset, length);
}

void ExactBuffer::UnpoisonAll() {
    ASAN_UNPOISON_MEMORY_REGION(data_, size_ ? size_ : 1);
    // An empty buffer's placeholder byte stays forbidden even now.
    if (!size_) ASAN_POISON_MEMORY_REGION(data_, 1);
}

void ExactBuffer::Snapshot() {
    snapshot_.assign(data_, data_ + size_);
}

bool ExactBuffer::AllUnchanged() const {
    // Needs an earlier Snapshot of this buffer, since size_ bytes of it are read. The size test
    // keeps an empty vector's pointer, which may be null, out of memcmp.
    return size_ == 0 || std::memcmp(data_, snapshot_.data(), size_) == 0;
}

// Finds the smallest block holding all rows and where row 0 starts in it. Three rows of 40 bytes
// with step -48 give last = -96, so 136 bytes with row 0 at offset 96; step 0 gives just 40 bytes.
RowSpan SpanOfRows(int64_t rows, int64_t bytesPerRow, int64_t stepBytes) {
    RowSpan span;
    if (rows <= 0 || bytesPerRow <= 0) return span;
    // Computed in 64 bits: 32-bit row counts and steps multiply to less than 2^62 here.
    const int64_t last = (rows - 1) * stepBytes;  // offset of the last row's start
    const int64_t low = last < 0 ? last : 0;
    const int64_t high = (last > 0 ? last : 0) + bytesPerRow;
    span.bytes = static_cast<uint64_t>(high - low);
    span.rowZeroOffset = static_cast<uint64_t>(-low);
    return span;
}

// ------------------------------------------------------------------ packed path

void ChoosePackedPath(uint8_t setup) {
    // The low two bits choose the kernel and the next one turns column plans off: setup 6 takes
    // entry 2 without plans. A kernel that this processor lacks is replaced, so the same input
    // runs on any machine.
    PackedKernel kernel = kAllPackedKernels[setup & 3];
    if (!PackedKernelSupported(kernel)) kernel = PackedKernel::Plain;
    ForcePackedKernel(kernel);
    const bool plans = (setup & 4) == 0;
    EnableColumnPlans(plans);
    Trace("// packed kernel: %s, column plans %s\n", PackedKernelName(kernel),
          plans ? "on" : "off");
}

// ------------------------------------------------------------------ decoder

namespace {

// Includes the edges of 32-bit size arithmetic: 0x20000000 is the first width whose four bytes per
// pixel overflow int32_t.
constexpr int32_t kBoundaries[] = {
    0,          1,          -1,         2,          3,           4,       7,       8,
    16,         31,         32,         33,         63,          64,      255,     256,
    1023,       1024,       1025,       0x7FFF,     0x8000,      0xFFFF,  0x10000, 0x10000000,
    0x1FFFFFFF, 0x20000000, 0x3FFFFFFF, 0x40000000, 0x7FFFFFFE,  INT_MAX, INT_MIN, INT_MIN + 1,
    -2,         -4,         -32,        -0x10000,   -0x20000000,
};

}  // namespace

// The limits are only a preference. 160 of 256 modes respect them, 48 take a boundary value and 48
// any integer, so callers have to expect results outside them.
int32_t Decoder::Int(int32_t low, int32_t high) {
    const uint8_t mode = Byte();
    if (mode < 160) return InRange(low, high);
    if (mode < 208) return in_.PickValueInArray(kBoundaries);
    return in_.ConsumeIntegral<int32_t>();
}

int32_t Decoder::Near(int64_t base, int32_t low, int32_t high) {
    const uint8_t mode = Byte();
    // The sum may exceed 32 bits and is wrapped on purpose: a base of 2^31 with offset 0 becomes
    // INT32_MIN.
    if (mode < 160) return static_cast<int32_t>(static_cast<uint32_t>(base + InRange(low, high)));
    if (mode < 208) return in_.PickValueInArray(kBoundaries);
    return in_.ConsumeIntegral<int32_t>();
}

int32_t Clamp32(int64_t v) {
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

void ReleaseAll(EffectReferences& r) {
    // The last Release does not free the object here; the run's owner deletes it afterwards.
    while (r.references > 0) {
        const ULONG count = r.fx->Release();
        --r.references;
        Trace("fx->Release() -> %u\n", unsigned(count));
        GLINTFX_FUZZ_CHECK(count == static_cast<ULONG>(r.references), "Release returned %u",
                           unsigned(count));
    }
}

void QueryThroughEffect(Decoder& in, EffectReferences& r) {
    IID iid{};
    iid.Data1 = in.Any32();
    const bool withOut = in.Byte() < 224;
    // A recognisable non-null value, so that the final check can tell whether the call cleared it.
    void* out = reinterpret_cast<void*>(uintptr_t{0x1234});
    Trace("fx->QueryInterface({%08X-...}, %s)\n", unsigned(iid.Data1),
          withOut ? "&out" : "nullptr");
    const HRESULT s = ArmedLibraryCall(false, "QueryInterface", [&] {
        return r.fx->QueryInterface(iid, withOut ? &out : nullptr);
    });
    // Counted for a null output too, since that query must also reach the controlling unknown.
    ++r.queries;
    ExpectStatus("QueryInterface", s, E_NOINTERFACE);
    GLINTFX_FUZZ_CHECK(r.outer->queries == r.queries && r.outer->lastIid.Data1 == iid.Data1,
                       "QueryInterface did not reach the controlling unknown");
    GLINTFX_FUZZ_CHECK(!withOut || out == nullptr, "QueryInterface left *out set");
}

InitializeArguments DecodeInitialize(Decoder& in) {
    InitializeArguments a;
    a.seed = in.Any32();
    static constexpr int32_t kTypes[] = {1, 2, 17, 18, 0, 3, 16, 19, -1, 5};
    a.type = in.Byte() < 192 ? in.Pick(kTypes) : in.Int(-2, 40);
    a.reserved = in.Int(0, 3);
    a.packed = in.Bool() ? 1 : 0;
    // Forced before the caller makes the Initialize call, so that the effect sees the same choice
    // that the model records.
    ForcePackedArithmetic(a.packed);
    Trace("ForcePackedArithmetic(%d);\nfx->Initialize(0x%08X, %d, %d)\n", a.packed, a.seed, a.type,
          a.reserved);
    return a;
}

}  // namespace glint::fuzz

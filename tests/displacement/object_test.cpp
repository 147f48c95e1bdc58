// The displacement effect object: defaults, every operation's checks and what it
// stores, the octave rule, the renderer choice, the row buffers, Render's answers.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/displacement/displacement_support.h"

namespace glint::test {
namespace {

// Everything an operation may change, read through the getters and accessors.
struct Snapshot {
    // Array slots follow the getters' argument order: width, height, depth for the formats, U
    // before V for the rest. Drift is U x, U y, V x, V y; shifts are U x, y, time, then V x, y,
    // time.
    int32_t source[3], output[3], amplitude[2], offset[2], drift[4], shifts[6], octaves;
    GlintRect rect;
    int32_t effectType, packed;
    // Null until SetOutputFormat has chosen a renderer.
    DisplacementRowRenderer renderer;
    // Counted in row entries, not bytes.
    uint32_t capacity;

    // Compares member by member because one memcmp over the struct would also read padding bytes,
    // such as those that may surround the renderer pointer. A field added to the struct has to be
    // added here, in PrintTo and in Take, or a change to it goes unnoticed. Lattice contents are
    // not compared; InitializeFillsTheLatticeInTheProbedForm covers them.
    bool operator==(const Snapshot& o) const {
        return std::memcmp(source, o.source, sizeof source) == 0 &&
               std::memcmp(output, o.output, sizeof output) == 0 &&
               std::memcmp(amplitude, o.amplitude, sizeof amplitude) == 0 &&
               std::memcmp(offset, o.offset, sizeof offset) == 0 &&
               std::memcmp(drift, o.drift, sizeof drift) == 0 &&
               std::memcmp(shifts, o.shifts, sizeof shifts) == 0 && octaves == o.octaves &&
               rect.left == o.rect.left && rect.top == o.rect.top && rect.right == o.rect.right &&
               rect.bottom == o.rect.bottom && effectType == o.effectType && packed == o.packed &&
               renderer == o.renderer && capacity == o.capacity;
    }
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the struct's
// namespace. Without it a failed comparison would print raw bytes.
void PrintTo(const Snapshot& s, std::ostream* os) {
    auto list = [os](const int32_t* v, int n) {
        *os << "(";
        for (int i = 0; i < n; ++i) *os << (i ? "," : "") << v[i];
        *os << ")";
    };
    *os << "source";
    list(s.source, 3);
    *os << " output";
    list(s.output, 3);
    *os << " amp";
    list(s.amplitude, 2);
    *os << " offset";
    list(s.offset, 2);
    *os << " drift";
    list(s.drift, 4);
    *os << " shifts";
    list(s.shifts, 6);
    *os << " octaves " << s.octaves << " rect " << s.rect.left << "," << s.rect.top << ","
        << s.rect.right << "," << s.rect.bottom << " type " << s.effectType << " packed "
        << s.packed << " renderer "
        << (s.renderer == &RenderDisplacement         ? "scalar"
            : s.renderer == &RenderDisplacementPacked ? "packed"
                                                      : "none")
        << " capacity " << s.capacity;
}

// Uses EXPECT_EQ throughout because the ASSERT macros return without a value and so do not compile
// in a function that returns one.
Snapshot Take(DisplacementEffect& fx) {
    // Zeroed so that a getter that fails without writing still leaves a defined value to compare.
    Snapshot s{};
    EXPECT_EQ(fx.GetSourceFormat(&s.source[0], &s.source[1], &s.source[2]), S_OK);
    EXPECT_EQ(fx.GetOutputFormat(&s.output[0], &s.output[1], &s.output[2]), S_OK);
    EXPECT_EQ(fx.GetAmplitude(&s.amplitude[0], &s.amplitude[1]), S_OK);
    EXPECT_EQ(fx.GetDisplacementOffset(&s.offset[0], &s.offset[1]), S_OK);
    EXPECT_EQ(fx.GetDrift(&s.drift[0], &s.drift[1], &s.drift[2], &s.drift[3]), S_OK);
    EXPECT_EQ(fx.GetScaleShifts(&s.shifts[0], &s.shifts[1], &s.shifts[2], &s.shifts[3],
                                &s.shifts[4], &s.shifts[5]),
              S_OK);
    EXPECT_EQ(fx.GetOctaves(&s.octaves), S_OK);
    EXPECT_EQ(fx.GetRect(&s.rect), S_OK);
    s.effectType = fx.EffectType();
    s.packed = fx.UsesPackedArithmetic();
    s.renderer = fx.NoiseRenderer();
    s.capacity = fx.NoiseRowCapacity();
    return s;
}

TEST(DisplacementObject, Defaults) {
    TestEffect fx;
    const Snapshot s = Take(*fx);
    // Zero stands for most defaults here: no formats, an empty rectangle, no drift or shifts,
    // scalar arithmetic, no renderer and no rows. Just the fields set below differ.
    Snapshot expected{};
    expected.amplitude[0] = expected.amplitude[1] = 32;
    expected.octaves = 1;
    expected.effectType = 18;
    EXPECT_EQ(s, expected);
    EXPECT_TRUE(fx->Constructed());
    EXPECT_EQ(fx->UNoiseRow(), nullptr);
    EXPECT_EQ(fx->VNoiseRow(), nullptr);
    // The lattice starts zeroed, so a render before Initialize reads defined values.
    for (uint32_t e : fx->Lattice()->entry) ASSERT_EQ(e, 0u);
}

TEST(DisplacementObject, RenderAnswersBeforeAnyFormat) {
    TestEffect fx;
    uint32_t destination = 7, source = 9;
    // Valid pointers but no format give E_FAIL, while a null pointer gives E_INVALIDARG in the
    // same state, so the pointer checks come before the state checks.
    EXPECT_EQ(CheckedRender(*fx, 0, &destination, 4, &source, 4), E_FAIL);
    EXPECT_EQ(CheckedRender(*fx, 0, nullptr, 4, &source, 4), E_INVALIDARG);
    EXPECT_EQ(CheckedRender(*fx, 0, &destination, 4, nullptr, 4), E_INVALIDARG);
    EXPECT_EQ(CheckedRender(*fx, 0, nullptr, 4, nullptr, 4), E_INVALIDARG);
    EXPECT_EQ(destination, 7u);
}

// One operation on a configured object: its status, and the fields it changes
// (none when it refuses).
struct OperationCase {
    const char* name;
    // The table's lambdas take auto&, which becomes DisplacementEffect& when they are stored here.
    std::function<HRESULT(DisplacementEffect&)> call;
    HRESULT expected;
    // Applied to the snapshot taken before the call, so it names just the fields that end up
    // different from the test's setup.
    std::function<void(Snapshot&)> change;
};

// GoogleTest prints a test parameter through this; the default would dump the bytes of the two
// std::function members.
std::ostream& operator<<(std::ostream& os, const OperationCase& c) {
    return os << c.name;
}

// Serves refused calls and also accepted ones that store what the setup already holds, such as
// Initialize with type 18.
void NoChange(Snapshot&) {}

// Judged against a 64 x 48 output. The first six fail for one reason each: left -1, right 65, top
// -1, bottom 49, left past right, top past bottom. The last four are accepted: zero width, the
// full frame, an empty rectangle on the far corner and an inner one. rectResults in OperationCases
// is matched to this list by index, so both must be edited together.
const GlintRect kRects[] = {
    {-1, 0, 10, 10}, {0, 0, 65, 48},   {0, -1, 10, 10}, {0, 0, 10, 49},   {11, 0, 10, 10},
    {0, 11, 10, 10}, {10, 10, 10, 20}, {0, 0, 64, 48},  {64, 48, 64, 48}, {3, 4, 50, 40},
};

// The expected changes start from the state that ChecksAndStores builds: type 18, source 40 x 30,
// output 64 x 48 with a row capacity of 64, and the rectangle {1, 2, 30, 40}. Altering that setup
// can make entries here wrong, notably those that leave the capacity out.
std::vector<OperationCase> OperationCases() {
    std::vector<OperationCase> cases = {
        // Initialize: the four types are stored; others refused; reserved ignored.
        {"Initialize type 1", [](auto& fx) { return fx.Initialize(7, 1, 0); }, S_OK,
         [](Snapshot& s) { s.effectType = 1; }},
        {"Initialize type 2", [](auto& fx) { return fx.Initialize(7, 2, 0); }, S_OK,
         [](Snapshot& s) { s.effectType = 2; }},
        {"Initialize type 17, reserved 12345", [](auto& fx) { return fx.Initialize(7, 17, 12345); },
         S_OK, [](Snapshot& s) { s.effectType = 17; }},
        {"Initialize type 18", [](auto& fx) { return fx.Initialize(7, 18, -1); }, S_OK, NoChange},
        {"Initialize type 5", [](auto& fx) { return fx.Initialize(7, 5, 0); }, E_INVALIDARG,
         NoChange},
        {"Initialize type 0", [](auto& fx) { return fx.Initialize(7, 0, 0); }, E_INVALIDARG,
         NoChange},
        {"Initialize type 3", [](auto& fx) { return fx.Initialize(7, 3, 0); }, E_INVALIDARG,
         NoChange},
        {"Initialize type 16", [](auto& fx) { return fx.Initialize(7, 16, 0); }, E_INVALIDARG,
         NoChange},
        {"Initialize type 19", [](auto& fx) { return fx.Initialize(7, 19, 0); }, E_INVALIDARG,
         NoChange},
        {"Initialize type -18", [](auto& fx) { return fx.Initialize(7, -18, 0); }, E_INVALIDARG,
         NoChange},

        // SetSourceFormat: depth 32 only; negative sizes refused; stored as given.
        {"SetSourceFormat 320x240x32", [](auto& fx) { return fx.SetSourceFormat(320, 240, 32); },
         S_OK,
         [](Snapshot& s) {
             // The depth slot is not touched because the setup has already stored 32.
             s.source[0] = 320;
             s.source[1] = 240;
         }},
        {"SetSourceFormat 0x0x32", [](auto& fx) { return fx.SetSourceFormat(0, 0, 32); }, S_OK,
         [](Snapshot& s) { s.source[0] = s.source[1] = 0; }},
        {"SetSourceFormat max x max",
         [](auto& fx) { return fx.SetSourceFormat(INT_MAX, INT_MAX, 32); }, S_OK,
         [](Snapshot& s) { s.source[0] = s.source[1] = INT_MAX; }},
        {"SetSourceFormat depth 24", [](auto& fx) { return fx.SetSourceFormat(320, 240, 24); },
         E_INVALIDARG, NoChange},
        {"SetSourceFormat depth 8", [](auto& fx) { return fx.SetSourceFormat(320, 240, 8); },
         E_INVALIDARG, NoChange},
        {"SetSourceFormat depth 0", [](auto& fx) { return fx.SetSourceFormat(320, 240, 0); },
         E_INVALIDARG, NoChange},
        {"SetSourceFormat width -1", [](auto& fx) { return fx.SetSourceFormat(-1, 240, 32); },
         E_INVALIDARG, NoChange},
        {"SetSourceFormat height -1", [](auto& fx) { return fx.SetSourceFormat(320, -1, 32); },
         E_INVALIDARG, NoChange},

        // SetOutputFormat: depth 32 only, negative sizes refused; resets the rect.
        {"SetOutputFormat 32x24x32", [](auto& fx) { return fx.SetOutputFormat(32, 24, 32); }, S_OK,
         [](Snapshot& s) {
             // Capacity is left out on purpose: 32 columns fit the 64 already allocated, so it
             // must stay 64.
             s.output[0] = 32;
             s.output[1] = 24;
             // The setup's {1, 2, 30, 40} must give way to the full new frame, even though a
             // smaller rectangle was set before.
             s.rect = {0, 0, 32, 24};
         }},
        {"SetOutputFormat 100x50x32", [](auto& fx) { return fx.SetOutputFormat(100, 50, 32); },
         S_OK,
         [](Snapshot& s) {
             s.output[0] = 100;
             s.output[1] = 50;
             s.rect = {0, 0, 100, 50};
             // 100 columns exceed the 64 held, so the rows grow to exactly the new width.
             s.capacity = 100;
         }},
        {"SetOutputFormat 0x0x32", [](auto& fx) { return fx.SetOutputFormat(0, 0, 32); }, S_OK,
         [](Snapshot& s) {
             s.output[0] = s.output[1] = 0;
             // An empty frame has an empty rectangle, but the capacity of 64 is kept.
             s.rect = {0, 0, 0, 0};
         }},
        {"SetOutputFormat depth 16", [](auto& fx) { return fx.SetOutputFormat(320, 240, 16); },
         E_INVALIDARG, NoChange},
        {"SetOutputFormat depth 24", [](auto& fx) { return fx.SetOutputFormat(320, 240, 24); },
         E_INVALIDARG, NoChange},
        {"SetOutputFormat width -1", [](auto& fx) { return fx.SetOutputFormat(-1, 240, 32); },
         E_INVALIDARG, NoChange},
        {"SetOutputFormat width min", [](auto& fx) { return fx.SetOutputFormat(INT_MIN, 240, 32); },
         E_INVALIDARG, NoChange},
        {"SetOutputFormat height -5", [](auto& fx) { return fx.SetOutputFormat(320, -5, 32); },
         E_INVALIDARG, NoChange},
        // Widths beyond the documented maximum would commit absurd row buffers.
        {"SetOutputFormat width max + 1",
         [](auto& fx) { return fx.SetOutputFormat(GLINTFX_MAX_OUTPUT_WIDTH + 1, 0, 32); },
         E_INVALIDARG, NoChange},
        {"SetOutputFormat width 0x20000000",
         [](auto& fx) { return fx.SetOutputFormat(0x20000000, 0, 32); }, E_INVALIDARG, NoChange},
        {"SetOutputFormat width max", [](auto& fx) { return fx.SetOutputFormat(INT_MAX, 1, 32); },
         E_INVALIDARG, NoChange},
        {"SetOutputFormat width max, no rows",
         [](auto& fx) { return fx.SetOutputFormat(GLINTFX_MAX_OUTPUT_WIDTH, 0, 32); }, S_OK,
         [](Snapshot& s) {
             s.output[0] = GLINTFX_MAX_OUTPUT_WIDTH;
             s.output[1] = 0;
             s.rect = {0, 0, GLINTFX_MAX_OUTPUT_WIDTH, 0};
             // Rows are sized by width alone, so a height of 0 still allocates both of them at
             // full length. This case needs that much memory to be available.
             s.capacity = GLINTFX_MAX_OUTPUT_WIDTH;
         }},

        // SetAmplitude: both in 0..32 or neither stored.
        {"SetAmplitude 0, 32", [](auto& fx) { return fx.SetAmplitude(0, 32); }, S_OK,
         [](Snapshot& s) {
             // Both ends of the range are legal: 0 switches a field off, and 32 is the strongest,
             // where the reference frame shifts the noise sum by 32 - 32 = 0.
             s.amplitude[0] = 0;
             s.amplitude[1] = 32;
         }},
        {"SetAmplitude 32, 0", [](auto& fx) { return fx.SetAmplitude(32, 0); }, S_OK,
         [](Snapshot& s) {
             s.amplitude[0] = 32;
             s.amplitude[1] = 0;
         }},
        {"SetAmplitude 17, 3", [](auto& fx) { return fx.SetAmplitude(17, 3); }, S_OK,
         [](Snapshot& s) {
             // Two unlike values inside the range show that U and V are not swapped.
             s.amplitude[0] = 17;
             s.amplitude[1] = 3;
         }},
        {"SetAmplitude 33, 5", [](auto& fx) { return fx.SetAmplitude(33, 5); }, E_INVALIDARG,
         NoChange},
        {"SetAmplitude 5, -1", [](auto& fx) { return fx.SetAmplitude(5, -1); }, E_INVALIDARG,
         NoChange},
        {"SetAmplitude -1, 5", [](auto& fx) { return fx.SetAmplitude(-1, 5); }, E_INVALIDARG,
         NoChange},
        {"SetAmplitude 5, 33", [](auto& fx) { return fx.SetAmplitude(5, 33); }, E_INVALIDARG,
         NoChange},

        // Offsets and drifts: any values.
        {"SetDisplacementOffset -5, 7", [](auto& fx) { return fx.SetDisplacementOffset(-5, 7); },
         S_OK,
         [](Snapshot& s) {
             s.offset[0] = -5;
             s.offset[1] = 7;
         }},
        {"SetDisplacementOffset min, max",
         [](auto& fx) { return fx.SetDisplacementOffset(INT_MIN, INT_MAX); }, S_OK,
         [](Snapshot& s) {
             // The extremes are stored as given; the reference frame wraps the sum of
             // displacement, offset and position to 32 bits before clamping it to the source.
             s.offset[0] = INT_MIN;
             s.offset[1] = INT_MAX;
         }},
        {"SetDrift -1, -2, -3, -4", [](auto& fx) { return fx.SetDrift(-1, -2, -3, -4); }, S_OK,
         [](Snapshot& s) {
             // Four different values, so that any two arguments exchanged on the way in or out
             // would show.
             s.drift[0] = -1;
             s.drift[1] = -2;
             s.drift[2] = -3;
             s.drift[3] = -4;
         }},
        {"SetDrift extremes", [](auto& fx) { return fx.SetDrift(INT_MAX, INT_MIN, 0, 65536); },
         S_OK,
         [](Snapshot& s) {
             s.drift[0] = INT_MAX;
             s.drift[1] = INT_MIN;
             s.drift[2] = 0;
             // Read back as 65536, not reduced. The reference wraps coordinates at 65536 cells, so
             // for the picture this drift equals 0, but the getter must return what was set.
             s.drift[3] = 65536;
         }},

        // SetScaleShifts: none negative, no upper bound.
        {"SetScaleShifts 40, 0, 33, 31, 32, 100",
         [](auto& fx) { return fx.SetScaleShifts(40, 0, 33, 31, 32, 100); }, S_OK,
         [](Snapshot& s) {
             // Counts above 31 are also read back unreduced. The reference takes them modulo 32
             // when it draws, so 40 acts as 8, 33 as 1, 32 as 0 and 100 as 4.
             const int32_t v[6] = {40, 0, 33, 31, 32, 100};
             std::memcpy(s.shifts, v, sizeof v);
         }},

        // SetOctaves under type 18.
        {"SetOctaves 1", [](auto& fx) { return fx.SetOctaves(1); }, S_OK,
         [](Snapshot& s) { s.octaves = 1; }},
        {"SetOctaves 2", [](auto& fx) { return fx.SetOctaves(2); }, S_OK,
         [](Snapshot& s) { s.octaves = 2; }},
        {"SetOctaves max", [](auto& fx) { return fx.SetOctaves(INT_MAX); }, S_OK,
         [](Snapshot& s) { s.octaves = INT_MAX; }},
        {"SetOctaves 0", [](auto& fx) { return fx.SetOctaves(0); }, E_INVALIDARG, NoChange},
        {"SetOctaves -3", [](auto& fx) { return fx.SetOctaves(-3); }, E_INVALIDARG, NoChange},

        {"SetRect null", [](auto& fx) { return fx.SetRect(nullptr); }, E_INVALIDARG, NoChange},

        // Getters with one out refuse a null one.
        {"GetOctaves null", [](auto& fx) { return fx.GetOctaves(nullptr); }, E_INVALIDARG,
         NoChange},
        {"GetRect null", [](auto& fx) { return fx.GetRect(nullptr); }, E_INVALIDARG, NoChange},
    };
    // One case per argument position, so that a check missing for a single shift is caught.
    for (int i = 0; i < 6; ++i) {
        cases.push_back({"SetScaleShifts one negative",
                         [i](auto& fx) {
                             // The other five are valid and differ from the setup's 5 to 10, so a
                             // partial store before the refusal would show in the snapshot.
                             int32_t v[6] = {1, 2, 3, 4, 5, 6};
                             v[i] = -1;
                             return fx.SetScaleShifts(v[0], v[1], v[2], v[3], v[4], v[5]);
                         },
                         E_INVALIDARG, NoChange});
    }
    // SetRect on a 64 x 48 frame: refused in each way, or stored.
    const HRESULT rectResults[] = {E_INVALIDARG, E_INVALIDARG, E_INVALIDARG, E_INVALIDARG,
                                   E_INVALIDARG, E_INVALIDARG, S_OK,         S_OK,
                                   S_OK,         S_OK};
    for (size_t i = 0; i < std::size(kRects); ++i) {
        const GlintRect r = kRects[i];
        const bool ok = rectResults[i] == S_OK;
        // The lambda owns its copy of the rectangle and passes the address of that copy, so the
        // pointer stays valid for the call.
        cases.push_back({"SetRect", [r](auto& fx) { return fx.SetRect(&r); }, rectResults[i],
                         [r, ok](Snapshot& s) {
                             // A refused rectangle must leave {1, 2, 30, 40} in place.
                             if (ok) s.rect = r;
                         }});
    }
    return cases;
}

// Holds no state of its own: the test body builds a new effect for each parameter, so cases cannot
// influence one another.
class DisplacementOperation : public testing::TestWithParam<OperationCase> {};

TEST_P(DisplacementOperation, ChecksAndStores) {
    const OperationCase& c = GetParam();
    TestEffect fx;
    // Runs under whatever probe answer is in force. An Initialize in the case itself gets the same
    // answer, so the packed field stays equal in the snapshot.
    ASSERT_EQ(fx->Initialize(99, 18, 0), S_OK);
    ASSERT_EQ(fx->SetSourceFormat(40, 30, 32), S_OK);
    ASSERT_EQ(fx->SetOutputFormat(64, 48, 32), S_OK);
    // From here on the values differ from the defaults, so an operation that wrongly resets a
    // field to its default is noticed.
    ASSERT_EQ(fx->SetAmplitude(6, 9), S_OK);
    ASSERT_EQ(fx->SetDisplacementOffset(11, -12), S_OK);
    ASSERT_EQ(fx->SetDrift(1, 2, 3, 4), S_OK);
    ASSERT_EQ(fx->SetScaleShifts(5, 6, 7, 8, 9, 10), S_OK);
    const GlintRect r{1, 2, 30, 40};
    // Has to follow SetOutputFormat, which would replace the rectangle with the full frame.
    ASSERT_EQ(fx->SetRect(&r), S_OK);
    // Taken before the call and then edited, so fields that the case does not mention are required
    // to stay as they were.
    Snapshot expected = Take(*fx);
    c.change(expected);
    EXPECT_EQ(c.call(*fx), c.expected) << c.name;
    // Comparing the whole state also catches half-done stores: after SetAmplitude 5, 33 is
    // refused, the amplitudes must still be 6 and 9, not 5 and 9.
    EXPECT_EQ(Take(*fx), expected) << c.name;
}

// Evaluates the table once for the suite and registers one test per entry.
INSTANTIATE_TEST_SUITE_P(All, DisplacementOperation, testing::ValuesIn(OperationCases()));

TEST(DisplacementObject, GettersSkipNullOuts) {
    TestEffect fx;
    // The settings use different numbers throughout, so that an out filled from the wrong field is
    // recognised by its value below.
    ASSERT_EQ(fx->SetSourceFormat(7, 8, 32), S_OK);
    ASSERT_EQ(fx->SetOutputFormat(9, 10, 32), S_OK);
    ASSERT_EQ(fx->SetAmplitude(3, 4), S_OK);
    ASSERT_EQ(fx->SetDisplacementOffset(5, 6), S_OK);
    ASSERT_EQ(fx->SetDrift(11, 12, 13, 14), S_OK);
    ASSERT_EQ(fx->SetScaleShifts(21, 22, 23, 24, 25, 26), S_OK);
    // With all outs null the getter has nothing to write but still reports success, unlike
    // GetOctaves and GetRect, which refuse a null out.
    EXPECT_EQ(fx->GetSourceFormat(nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(fx->GetOutputFormat(nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(fx->GetAmplitude(nullptr, nullptr), S_OK);
    EXPECT_EQ(fx->GetDisplacementOffset(nullptr, nullptr), S_OK);
    EXPECT_EQ(fx->GetDrift(nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(fx->GetScaleShifts(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
    // Each out alone gets its own value.
    int32_t a = -1;
    // Statuses are not checked from here on; a getter that wrote nothing would leave -1 or the
    // previous value, and the next line would fail.
    fx->GetSourceFormat(nullptr, &a, nullptr);
    EXPECT_EQ(a, 8);
    fx->GetSourceFormat(nullptr, nullptr, &a);
    EXPECT_EQ(a, 32);
    fx->GetOutputFormat(&a, nullptr, nullptr);
    EXPECT_EQ(a, 9);
    fx->GetOutputFormat(nullptr, &a, nullptr);
    EXPECT_EQ(a, 10);
    fx->GetAmplitude(nullptr, &a);
    EXPECT_EQ(a, 4);
    fx->GetDisplacementOffset(&a, nullptr);
    EXPECT_EQ(a, 5);
    // The third out is V's x drift, so 13 and not U's 11.
    fx->GetDrift(nullptr, nullptr, &a, nullptr);
    EXPECT_EQ(a, 13);
    // The fifth out is V's y shift, the second of the V group 24, 25, 26.
    fx->GetScaleShifts(nullptr, nullptr, nullptr, nullptr, &a, nullptr);
    EXPECT_EQ(a, 25);
}

TEST(DisplacementObject, InitializeFillsTheLatticeInTheProbedForm) {
    for (int32_t packed : {0, 1}) {
        for (int32_t type : {17, 5}) {  // a refused type still probes and refills
            TestEffect fx;
            // Forced before Initialize because that is where the answer is read; the destructor
            // restores the earlier setting at the end of each pass.
            ScopedPackedArithmetic probe(packed);
            const HRESULT hr = fx->Initialize(4242, type, 0);
            EXPECT_EQ(hr, type == 5 ? E_INVALIDARG : S_OK);
            // Type 5 is refused, so the default 18 stays even though the lattice and the packed
            // flag have been renewed.
            EXPECT_EQ(fx->EffectType(), type == 5 ? 18 : 17);
            EXPECT_EQ(fx->UsesPackedArithmetic(), packed);
            // Zeroed like the object's own lattice, so that entries the fill might leave alone
            // would also agree in the byte comparison.
            NoiseLattice expected{};
            // Calls the fill function directly with the same seed and form, which ties the
            // object's lattice to both arguments.
            FillNoiseLattice(expected, packed, 4242);
            EXPECT_EQ(std::memcmp(fx->Lattice(), &expected, sizeof expected), 0)
                << "packed " << packed << " type " << type;
        }
    }
}

// The octave rule follows the current type; Initialize never changes the count.
TEST(DisplacementObject, OctaveRuleAcrossTypeChanges) {
    struct Step {
        const char* what;
        int32_t initializeType;  // 0: SetOctaves(octaves) instead
        int32_t octaves;
        HRESULT expected;
        // What GetOctaves must return after the step, whether the step was accepted or refused.
        int32_t octavesAfter;
    };
    // The steps run in order on one object and depend on what earlier ones left. In this table
    // types 1 and 2 take a count of 1 and refuse larger ones, while 17 and 18 also take larger
    // ones; 0 is refused under both 2 and 18. A count set earlier survives a change of type: 9
    // stays stored under type 2, yet setting 9 again there is refused. The refused type 5 must
    // leave type 2 in charge, which the refusal of 4 right after it proves.
    const Step steps[] = {
        {"2 under the default 18", 0, 2, S_OK, 2},
        {"Initialize type 1", 1, 0, S_OK, 2},
        {"3 under type 1", 0, 3, E_INVALIDARG, 2},
        {"1 under type 1", 0, 1, S_OK, 1},
        {"2 under type 1", 0, 2, E_INVALIDARG, 1},
        {"Initialize type 17", 17, 0, S_OK, 1},
        {"9 under type 17", 0, 9, S_OK, 9},
        {"Initialize type 2", 2, 0, S_OK, 9},
        {"9 again under type 2", 0, 9, E_INVALIDARG, 9},
        {"Initialize type 5 keeps type 2", 5, 0, E_INVALIDARG, 9},
        {"4 under type 2", 0, 4, E_INVALIDARG, 9},
        {"0 under type 2", 0, 0, E_INVALIDARG, 9},
        {"Initialize type 18", 18, 0, S_OK, 9},
        {"0 under type 18", 0, 0, E_INVALIDARG, 9},
        {"4 under type 18", 0, 4, S_OK, 4},
    };
    TestEffect fx;
    for (const Step& s : steps) {
        // A type of 0 marks a SetOctaves step, so this table cannot hold a step that initializes
        // with type 0; OperationCases tests that one.
        const HRESULT hr =
            s.initializeType ? fx->Initialize(1, s.initializeType, 0) : fx->SetOctaves(s.octaves);
        EXPECT_EQ(hr, s.expected) << s.what;
        int32_t octaves = 0;
        ASSERT_EQ(fx->GetOctaves(&octaves), S_OK);
        EXPECT_EQ(octaves, s.octavesAfter) << s.what;
    }
}

TEST(DisplacementObject, RendererFollowsTheProbeAtSetOutputFormat) {
    // The four accepted types, to show that the choice depends on the probe and not on the type.
    for (int32_t type : {1, 2, 17, 18}) {
        for (int32_t packed : {0, 1}) {
            TestEffect fx;
            // Remembers the setting from before the pass, so the direct ForcePackedArithmetic call
            // further down is undone as well when the scope ends.
            ScopedPackedArithmetic probe(packed);
            ASSERT_EQ(fx->Initialize(3, type, 0), S_OK);
            EXPECT_EQ(fx->NoiseRenderer(), nullptr) << "Initialize does not select";
            ASSERT_EQ(fx->SetOutputFormat(16, 8, 32), S_OK);
            EXPECT_EQ(fx->NoiseRenderer(), packed ? &RenderDisplacementPacked : &RenderDisplacement)
                << "type " << type << " packed " << packed;
            // A later Initialize with the other answer reaches the choice only with
            // the next SetOutputFormat.
            ForcePackedArithmetic(1 - packed);
            ASSERT_EQ(fx->Initialize(3, type, 0), S_OK);
            // The lattice has now been refilled under the other answer, but the renderer is still
            // the one chosen at the last SetOutputFormat. Callers that initialize again therefore
            // need to set the output format again before rendering.
            EXPECT_EQ(fx->NoiseRenderer(),
                      packed ? &RenderDisplacementPacked : &RenderDisplacement);
            ASSERT_EQ(fx->SetOutputFormat(16, 8, 32), S_OK);
            // The operands are reversed on purpose: the choice now follows the second answer, 1 -
            // packed.
            EXPECT_EQ(fx->NoiseRenderer(),
                      packed ? &RenderDisplacement : &RenderDisplacementPacked);
        }
    }
}

TEST(DisplacementObject, RowBuffersGrowNeverShrinkAndStartZeroed) {
    TestEffect fx;
    struct Step {
        int32_t width;
        uint32_t capacity;
        // True where the width exceeds the capacity held. The pointers are not compared then,
        // since an allocator may hand back the same address.
        bool replaced;
    };
    // 640 allocates; 320, 640 and 0 fit and keep 640; 800 allocates again; 1 keeps 800. The second
    // 640 checks that a width equal to the capacity does not reallocate.
    const Step steps[] = {{640, 640, true}, {320, 640, false}, {640, 640, false},
                          {0, 640, false},  {800, 800, true},  {1, 800, false}};
    // Both are null until the first step ends. That step is marked as replaced, so they are not
    // compared before they hold real rows.
    const int32_t* u = nullptr;
    const int32_t* v = nullptr;
    for (const Step& s : steps) {
        ASSERT_EQ(fx->SetOutputFormat(s.width, 4, 32), S_OK);
        EXPECT_EQ(fx->NoiseRowCapacity(), s.capacity) << "width " << s.width;
        ASSERT_NE(fx->UNoiseRow(), nullptr);
        ASSERT_NE(fx->VNoiseRow(), nullptr);
        if (!s.replaced) {
            EXPECT_EQ(fx->UNoiseRow(), u) << "width " << s.width;
            EXPECT_EQ(fx->VNoiseRow(), v) << "width " << s.width;
        }
        // Looks at the full capacity, not just the current width. No Render runs in this test, so
        // the rows hold what SetOutputFormat left in them.
        EXPECT_TRUE(NoiseRowsAreZero(*fx)) << "width " << s.width;
        u = fx->UNoiseRow();
        v = fx->VNoiseRow();
    }
}

TEST(DisplacementObject, ZeroWidthOutputNeedsNoRowsAndRendersNothing) {
    TestEffect fx;
    ASSERT_EQ(fx->SetSourceFormat(4, 4, 32), S_OK);
    ASSERT_EQ(fx->SetOutputFormat(0, 5, 32), S_OK);
    // Width 0 does not exceed the initial capacity of 0, so nothing is allocated and the row
    // pointers have no storage behind them.
    EXPECT_EQ(fx->NoiseRowCapacity(), 0u);
    // One guarded pixel is enough here: any write at the origin would change it.
    Image source(4, 4, 0, false), destination(1, 1, 0, false);
    source.FillCoordinates();
    destination.FillGuards();
    // Having no rows is not a failure when there are no columns to draw, so the answer is S_OK,
    // unlike the E_FAIL given when rows were needed and could not be had.
    EXPECT_EQ(CheckedRender(*fx, 0, destination.Origin(), destination.Pitch(), source.Origin(),
                            source.Pitch()),
              S_OK);
    EXPECT_EQ(destination.Words()[0], destination.GuardAt(0));
}

TEST(DisplacementObject, RenderStatuses) {
    struct Case {
        const char* what;
        // A negative width means that SetSourceFormat is not called at all, which differs from
        // setting a format of size 0.
        int32_t sourceWidth, sourceHeight;
        bool formatOutput;
        bool nullDestination, nullSource;
        HRESULT expected;
    };
    // Several rows break two rules at once to fix the order of the checks: a null destination
    // without an output format, or with an empty source, must give E_INVALIDARG and not E_FAIL.
    const Case cases[] = {
        {"configured", 6, 5, true, false, false, S_OK},
        {"no output format", 6, 5, false, false, false, E_FAIL},
        {"null destination first", 6, 5, false, true, false, E_INVALIDARG},
        {"null source", 6, 5, true, false, true, E_INVALIDARG},
        {"null destination, empty source", 0, 0, true, true, false, E_INVALIDARG},
        {"source width 0", 0, 5, true, false, false, E_FAIL},
        {"source height 0", 6, 0, true, false, false, E_FAIL},
        {"no source format", -1, -1, true, false, false, E_FAIL},
    };
    for (const Case& c : cases) {
        TestEffect fx;
        // Skipped for the -1 entry, which leaves the effect without a source format.
        if (c.sourceWidth >= 0) {
            ASSERT_EQ(fx->SetSourceFormat(c.sourceWidth, c.sourceHeight, 32), S_OK);
        }
        if (c.formatOutput) {
            ASSERT_EQ(fx->SetOutputFormat(8, 4, 32), S_OK);
        }
        // Exactly the source area: any read past it is an ASan report.
        Image source(std::max(c.sourceWidth, 0), std::max(c.sourceHeight, 0), 0, false);
        source.FillCoordinates();
        // Has the same 8 x 4 size as the output format, with no padding, so the configured case
        // fills it completely.
        Image destination(8, 4, 0, false);
        destination.FillGuards();
        // Pitches are passed even beside a null pointer, so the pointer is the argument at fault.
        const HRESULT hr = CheckedRender(*fx, 5, c.nullDestination ? nullptr : destination.Origin(),
                                         destination.Pitch(),
                                         c.nullSource ? nullptr : source.Origin(), source.Pitch());
        EXPECT_EQ(hr, c.expected) << c.what;
        // The successful case is left out because there Render is meant to replace the guards.
        if (hr != S_OK) {
            for (size_t i = 0; i < destination.WordCount(); ++i)
                ASSERT_EQ(destination.Words()[i], destination.GuardAt(i)) << c.what;
        }
    }
}

TEST(DisplacementObject, UnknownOperationsGoToTheControllingUnknown) {
    TestEffect fx;
    const IID asked = {
        0x98B3CCC3, 0x5205, 0x11D2, {0x82, 0xBF, 0x00, 0xA0, 0xC9, 0xA3, 0x9C, 0x42}};
    // Starts as a non-null value so that the null seen after the failed query must have been
    // written by the call.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(fx->QueryInterface(asked, &out), E_NOINTERFACE);
    // The query reached the outer object once, and the next check shows that the identifier
    // arrived unchanged.
    EXPECT_EQ(fx.outer.queries, 1);
    EXPECT_EQ(std::memcmp(&fx.outer.lastIid, &asked, sizeof(IID)), 0);
    EXPECT_EQ(out, nullptr);
    // The value returned is the outer object's count, which goes from 1 to 2, as the next line
    // confirms.
    EXPECT_EQ(fx->AddRef(), 2u);
    EXPECT_EQ(fx.outer.count, 2);
    // Brings the count back to 1. The effect is destroyed by the unique_ptr in TestEffect and not
    // by this call.
    EXPECT_EQ(fx->Release(), 1u);
    EXPECT_EQ(fx.outer.count, 1);
}

}  // namespace
}  // namespace glint::test

// The 30 operations: defaults, argument checks, what each stores or leaves, the
// three exceptions to "a refused argument changes nothing", and Render's own
// checks and status codes.
#include <climits>
#include <cstdlib>
#include <functional>
#include <tuple>

#include "tests/support/allocation_hooks.h"
#include "palette/palette_fixture.h"

namespace glint::test {
namespace {

// Drives PaletteNoiseEffect through its setters, its getters and a checked render call, and
// compares status codes and stored state with fixed expectations. Snapshot gathers what the
// getters report plus the palette size, so a test can take one before a call, edit the fields that
// should change, and compare it with one taken afterwards. The tests build an effect over a
// CountingUnknown declared just before it, so the outer object is destroyed last. Set-up order
// matters: Initialize stores the type, the next SetOutputFormat picks the noise renderer and row
// buffer and resets the rectangle, and SetRect has to follow that. Scoped hooks fix the arithmetic
// choice or make a chosen allocation fail.
struct Snapshot {
    int32_t amplitude, offset, driftX, driftY, xs, ys, ts, octaves, mode, flag;
    uint32_t key;
    GlintRect rect;
    int32_t sw, sh, sd, ow, oh, od;
    // Compared by address, not by pixels: a background that was reallocated with the same content
    // would count as a change.
    const void* background;
    int32_t bw, bh;
    // A size in bytes, as passed to SetPalette: 1024 for the full test palette, 3 for a three-byte
    // array.
    uint32_t paletteSize;

    // Equality rests on this list alone, so a field added to the struct but not here would be
    // ignored without any error. The rectangle goes in edge by edge, which avoids needing a
    // comparison operator on GlintRect.
    auto Tied() const {
        return std::tie(amplitude, offset, driftX, driftY, xs, ys, ts, octaves, mode, flag, key,
                        rect.left, rect.top, rect.right, rect.bottom, sw, sh, sd, ow, oh, od,
                        background, bw, bh, paletteSize);
    }
    bool operator==(const Snapshot& o) const { return Tied() == o.Tied(); }
};

// Uses EXPECT rather than ASSERT because a fatal assertion can only stand in a function returning
// void. The snapshot starts zeroed, so a getter that fails without writing leaves zeros here as
// well as a reported failure. The effect type, the row buffer and the selected renderers are not
// captured; tests that care about them check them separately.
Snapshot Take(PaletteNoiseEffect& fx) {
    Snapshot s{};
    EXPECT_EQ(fx.GetAmplitude(&s.amplitude), S_OK);
    EXPECT_EQ(fx.GetIndexOffset(&s.offset), S_OK);
    EXPECT_EQ(fx.GetDrift(&s.driftX, &s.driftY), S_OK);
    EXPECT_EQ(fx.GetScaleShifts(&s.xs, &s.ys, &s.ts), S_OK);
    EXPECT_EQ(fx.GetOctaves(&s.octaves), S_OK);
    EXPECT_EQ(fx.GetTransparencyMode(&s.mode), S_OK);
    EXPECT_EQ(fx.GetReservedFlag(&s.flag), S_OK);
    EXPECT_EQ(fx.GetColorKey(&s.key), S_OK);
    EXPECT_EQ(fx.GetRect(&s.rect), S_OK);
    EXPECT_EQ(fx.GetSourceFormat(&s.sw, &s.sh, &s.sd), S_OK);
    EXPECT_EQ(fx.GetOutputFormat(&s.ow, &s.oh, &s.od), S_OK);
    EXPECT_EQ(fx.GetBackground(&s.background, &s.bw, &s.bh), S_OK);
    s.paletteSize = fx.PaletteSize();
    return s;
}

TEST(PaletteNoiseOperations, FreshObjectDefaults) {
    CountingUnknown outer;
    EffectPtr fx = MakeEffect(outer);
    ASSERT_TRUE(fx->Constructed());
    const Snapshot s = Take(*fx);
    EXPECT_EQ(s.amplitude, 0);
    EXPECT_EQ(s.offset, 0);
    EXPECT_EQ(s.driftX, 0);
    EXPECT_EQ(s.driftY, 0);
    // The setter refuses negative shifts, so the sum is 0 only when all three are 0.
    EXPECT_EQ(s.xs + s.ys + s.ts, 0);
    EXPECT_EQ(s.octaves, 1);
    EXPECT_EQ(s.mode, 0);
    EXPECT_EQ(s.flag, 0);
    EXPECT_EQ(s.key, 0u);
    // An OR of integers is 0 only if every operand is 0, negative values included, so one check
    // covers the four edges.
    EXPECT_EQ(s.rect.left | s.rect.top | s.rect.right | s.rect.bottom, 0);
    EXPECT_EQ(s.sw | s.sh | s.sd | s.ow | s.oh | s.od, 0);
    EXPECT_EQ(s.background, nullptr);
    EXPECT_EQ(s.bw | s.bh, 0);
    EXPECT_EQ(s.paletteSize, 0u);
    EXPECT_EQ(fx->EffectType(), 0);
    EXPECT_EQ(fx->NoiseRowBuffer(), nullptr);
    EXPECT_EQ(fx->SelectedNoiseRenderer(), nullptr);
    EXPECT_EQ(fx->SelectedPlainRenderer(), nullptr);
    uint32_t pixel = 0;
    // A null source is accepted at amplitude 0 once the object is set up, so E_FAIL here reports
    // the missing set-up and not the arguments.
    EXPECT_EQ(CheckedRender(*fx, 0, &pixel, 4, nullptr, 0), E_FAIL);
}

TEST(PaletteNoiseOperations, IUnknownIsForwarded) {
    CountingUnknown outer;
    EffectPtr fx = MakeEffect(outer);  // made outside a host: the test owns it
    const IID asked{0x98B3CCC2, 0x5205, 0x11D2, {0x82, 0xBF, 0x00, 0xA0, 0xC9, 0xA3, 0x9C, 0x42}};
    void* out = &outer;
    EXPECT_EQ(fx->QueryInterface(asked, &out), E_NOINTERFACE);
    // One query on the outer object, carrying the same identifier, shows that the call was passed
    // on unaltered.
    EXPECT_EQ(outer.queries, 1);
    EXPECT_EQ(std::memcmp(&outer.lastIid, &asked, sizeof(IID)), 0);
    // The counts belong to the outer object: it stands at 1 after MakeEffect, rises to 2 here and
    // falls to 0 with the two releases.
    EXPECT_EQ(fx->AddRef(), 2u);
    EXPECT_EQ(fx->Release(), 1u);
    EXPECT_EQ(fx->Release(), 0u);  // only forwarded: the object's memory is its host's
    EXPECT_EQ(outer.count, 0);
    EXPECT_EQ(fx->SetAmplitude(3), S_OK);  // still valid
}

#ifdef GLINTFX_TEST_HAVE_X87
// The check that follows every Render in these suites sees a packed instruction
// left without emms.
TEST(PaletteNoiseOperations, PackedStateCheckSeesAMissingEmms) {
    // The check must start from an empty state, or the two expectations after it would prove
    // nothing.
    ASSERT_TRUE(PackedStateEmpty());
    DirtyPackedState();
    // Not fatal on purpose of flow: the clean-up on the next line has to run even if this fails,
    // because MMX registers share the x87 stack and a state left in use would upset later
    // floating-point code.
    EXPECT_FALSE(PackedStateEmpty());
    EmptyPackedState();
    EXPECT_TRUE(PackedStateEmpty());
}
#endif

TEST(PaletteNoiseOperations, RequiredOutsRefuseNull) {
    CountingUnknown outer;
    EffectPtr fx = MakeEffect(outer);
    // Valid targets for the other arguments, so that each GetBackground call below has exactly one
    // null and the refusal can be traced to it.
    int32_t i = 0;
    const void* p = nullptr;
    // The calls are stored as closures and run in the loop below, where the name labels a failure.
    // GetBackground appears three times because each of its three outputs is required.
    const std::vector<std::pair<const char*, std::function<HRESULT()>>> calls{
        {"GetAmplitude", [&] { return fx->GetAmplitude(nullptr); }},
        {"GetIndexOffset", [&] { return fx->GetIndexOffset(nullptr); }},
        {"GetOctaves", [&] { return fx->GetOctaves(nullptr); }},
        {"GetRect", [&] { return fx->GetRect(nullptr); }},
        {"GetTransparencyMode", [&] { return fx->GetTransparencyMode(nullptr); }},
        {"GetColorKey", [&] { return fx->GetColorKey(nullptr); }},
        {"GetReservedFlag", [&] { return fx->GetReservedFlag(nullptr); }},
        {"GetBackground pixels", [&] { return fx->GetBackground(nullptr, &i, &i); }},
        {"GetBackground width", [&] { return fx->GetBackground(&p, nullptr, &i); }},
        {"GetBackground height", [&] { return fx->GetBackground(&p, &i, nullptr); }},
    };
    for (const auto& [name, call] : calls) EXPECT_EQ(call(), E_INVALIDARG) << name;
}

// The counterpart of the required outputs: the getters for drift, scale shifts and the two formats
// write the outputs they are given and succeed whatever else is null.
TEST(PaletteNoiseOperations, OptionalOutsAreSkipped) {
    CountingUnknown outer;
    EffectPtr fx = MakeEffect(outer);
    ASSERT_EQ(fx->SetDrift(-4, 9), S_OK);
    ASSERT_EQ(fx->SetScaleShifts(1, 2, 3), S_OK);
    ASSERT_EQ(fx->SetSourceFormat(7, 5, 16), S_OK);
    // None of the stored values is -1, so a getter that returned S_OK without writing would be
    // seen. The variables are reused later, but each time the new expected value differs from the
    // one already held.
    int32_t a = -1, b = -1, c = -1;
    EXPECT_EQ(fx->GetDrift(nullptr, &b), S_OK);
    EXPECT_EQ(b, 9);
    EXPECT_EQ(fx->GetDrift(&a, nullptr), S_OK);
    EXPECT_EQ(a, -4);
    EXPECT_EQ(fx->GetScaleShifts(nullptr, nullptr, &c), S_OK);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(fx->GetScaleShifts(nullptr, &b, nullptr), S_OK);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(fx->GetSourceFormat(nullptr, &a, nullptr), S_OK);
    EXPECT_EQ(a, 5);
    // Succeeds although no output format was ever set: with nothing to write, the getter still has
    // no reason to fail.
    EXPECT_EQ(fx->GetOutputFormat(nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(fx->GetSourceFormat(nullptr, nullptr, nullptr), S_OK);
}

// A setter call, its status, and the snapshot field that must follow.
struct SetterCase {
    const char* name;
    std::function<HRESULT(PaletteNoiseEffect&)> call;
    HRESULT status;
    std::function<void(Snapshot&)> change;  // applied to the snapshot before the call
};

// Each row runs against its own newly configured object, so rows can be added, removed or
// reordered without affecting one another. Most limits are tested from both sides, for example
// amplitude 32 accepted and 33 refused, which pins the range to 0 through 32.
TEST(PaletteNoiseOperations, SettersStoreOrRefuse) {
    const SetterCase cases[] = {
        {"SetAmplitude(-1)", [](auto& fx) { return fx.SetAmplitude(-1); }, E_INVALIDARG, nullptr},
        {"SetAmplitude(33)", [](auto& fx) { return fx.SetAmplitude(33); }, E_INVALIDARG, nullptr},
        {"SetAmplitude(0)", [](auto& fx) { return fx.SetAmplitude(0); }, S_OK,
         [](Snapshot& s) { s.amplitude = 0; }},
        {"SetAmplitude(32)", [](auto& fx) { return fx.SetAmplitude(32); }, S_OK,
         [](Snapshot& s) { s.amplitude = 32; }},
        {"SetIndexOffset(INT_MIN)", [](auto& fx) { return fx.SetIndexOffset(INT_MIN); }, S_OK,
         [](Snapshot& s) { s.offset = INT_MIN; }},
        {"SetDrift(INT_MAX, -7)", [](auto& fx) { return fx.SetDrift(INT_MAX, -7); }, S_OK,
         [](Snapshot& s) { s.driftX = INT_MAX, s.driftY = -7; }},
        {"SetScaleShifts(1, -1, 1)", [](auto& fx) { return fx.SetScaleShifts(1, -1, 1); },
         E_INVALIDARG, nullptr},
        {"SetScaleShifts(-1, 0, 0)", [](auto& fx) { return fx.SetScaleShifts(-1, 0, 0); },
         E_INVALIDARG, nullptr},
        {"SetScaleShifts(0, 0, -5)", [](auto& fx) { return fx.SetScaleShifts(0, 0, -5); },
         E_INVALIDARG, nullptr},
        {"SetScaleShifts(0, 40, 33)", [](auto& fx) { return fx.SetScaleShifts(0, 40, 33); }, S_OK,
         [](Snapshot& s) { s.xs = 0, s.ys = 40, s.ts = 33; }},
        {"SetOctaves(0)", [](auto& fx) { return fx.SetOctaves(0); }, E_INVALIDARG, nullptr},
        {"SetOctaves(9)", [](auto& fx) { return fx.SetOctaves(9); }, S_OK,
         [](Snapshot& s) { s.octaves = 9; }},
        {"SetOctaves(1)", [](auto& fx) { return fx.SetOctaves(1); }, S_OK,
         [](Snapshot& s) { s.octaves = 1; }},
        {"SetTransparencyMode(-1)", [](auto& fx) { return fx.SetTransparencyMode(-1); },
         E_INVALIDARG, nullptr},
        {"SetTransparencyMode(2)", [](auto& fx) { return fx.SetTransparencyMode(2); }, E_INVALIDARG,
         nullptr},
        {"SetTransparencyMode(1)", [](auto& fx) { return fx.SetTransparencyMode(1); }, S_OK,
         [](Snapshot& s) { s.mode = 1; }},
        {"SetReservedFlag(2)", [](auto& fx) { return fx.SetReservedFlag(2); }, E_INVALIDARG,
         nullptr},
        {"SetReservedFlag(-1)", [](auto& fx) { return fx.SetReservedFlag(-1); }, E_INVALIDARG,
         nullptr},
        {"SetReservedFlag(1)", [](auto& fx) { return fx.SetReservedFlag(1); }, S_OK,
         [](Snapshot& s) { s.flag = 1; }},
        {"SetColorKey(0xFF123456)", [](auto& fx) { return fx.SetColorKey(0xFF123456); }, S_OK,
         [](Snapshot& s) { s.key = 0xFF123456; }},
        {"SetSourceFormat(9, 4, 24)", [](auto& fx) { return fx.SetSourceFormat(9, 4, 24); },
         E_INVALIDARG, nullptr},
        {"SetSourceFormat(9, 4, 32)", [](auto& fx) { return fx.SetSourceFormat(9, 4, 32); },
         E_INVALIDARG, nullptr},
        {"SetSourceFormat(-1, 4, 8)", [](auto& fx) { return fx.SetSourceFormat(-1, 4, 8); },
         E_INVALIDARG, nullptr},
        {"SetSourceFormat(9, -4, 8)", [](auto& fx) { return fx.SetSourceFormat(9, -4, 8); },
         E_INVALIDARG, nullptr},
        {"SetSourceFormat(9, 4, 16)", [](auto& fx) { return fx.SetSourceFormat(9, 4, 16); }, S_OK,
         [](Snapshot& s) { s.sw = 9, s.sh = 4, s.sd = 16; }},
        {"SetSourceFormat(0, 0, 8)", [](auto& fx) { return fx.SetSourceFormat(0, 0, 8); }, S_OK,
         [](Snapshot& s) { s.sw = 0, s.sh = 0, s.sd = 8; }},
        {"SetOutputFormat(320, 200, 24)", [](auto& fx) { return fx.SetOutputFormat(320, 200, 24); },
         E_INVALIDARG, nullptr},
        {"SetOutputFormat(-1, 200, 32)", [](auto& fx) { return fx.SetOutputFormat(-1, 200, 32); },
         E_INVALIDARG, nullptr},
        {"SetOutputFormat(320, -1, 32)", [](auto& fx) { return fx.SetOutputFormat(320, -1, 32); },
         E_INVALIDARG, nullptr},
        {"SetOutputFormat(0x20000000, 1, 32)",
         [](auto& fx) { return fx.SetOutputFormat(0x20000000, 1, 32); }, E_INVALIDARG, nullptr},
        // Widths beyond the documented maximum would commit absurd row buffers.
        {"SetOutputFormat(max + 1, 0, 32)",
         [](auto& fx) { return fx.SetOutputFormat(GLINTFX_MAX_OUTPUT_WIDTH + 1, 0, 32); },
         E_INVALIDARG, nullptr},
        {"SetOutputFormat(0x1FFFFFFF, 0, 32)",
         [](auto& fx) { return fx.SetOutputFormat(0x1FFFFFFF, 0, 32); }, E_INVALIDARG, nullptr},
        {"SetOutputFormat(max, 0, 32)",
         [](auto& fx) { return fx.SetOutputFormat(GLINTFX_MAX_OUTPUT_WIDTH, 0, 32); }, S_OK,
         [](Snapshot& s) {
             // A successful format change also resets the rectangle to the whole output, so the
             // rectangle belongs to the expected change. With height 0 that rectangle is empty but
             // still stored.
             s.ow = GLINTFX_MAX_OUTPUT_WIDTH, s.oh = 0, s.od = 32,
             s.rect = {0, 0, GLINTFX_MAX_OUTPUT_WIDTH, 0};
         }},
        {"SetOutputFormat(320, 200, 32)", [](auto& fx) { return fx.SetOutputFormat(320, 200, 32); },
         S_OK,
         [](Snapshot& s) {
             // The configured rectangle {1, 2, 7, 8} must give way to the full 320 by 200.
             s.ow = 320, s.oh = 200, s.od = 32, s.rect = {0, 0, 320, 200};
         }},
        {"SetPalette(5, null)", [](auto& fx) { return fx.SetPalette(5, nullptr); }, E_INVALIDARG,
         nullptr},
        {"SetPalette(0, null)", [](auto& fx) { return fx.SetPalette(0, nullptr); }, S_OK,
         [](Snapshot& s) { s.paletteSize = 0; }},
        {"SetPalette(3, bytes)",
         [](auto& fx) {
             // Three bytes do not make one whole four-byte colour, yet the call is expected to
             // succeed and to report exactly 3.
             static const uint8_t bytes[3] = {1, 2, 3};
             return fx.SetPalette(3, bytes);
         },
         S_OK, [](Snapshot& s) { s.paletteSize = 3; }},
    };
    for (const SetterCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Holds the arithmetic probe at scalar, so that Initialize gets the same answer on every
        // machine.
        ArithmeticScope scope(0);
        CountingUnknown outer;
        EffectPtr fx = MakeEffect(outer);
        // A configured object with settings that differ from every new value.
        const std::vector<uint32_t> palette = TestPalette();
        const uint32_t back[6] = {1, 2, 3, 4, 5, 6};
        // Comes first because later steps depend on the type: 17 lets SetOctaves accept values
        // above 1, and SetOutputFormat needs a type before it makes a row buffer.
        ASSERT_EQ(fx->Initialize(1, 17, 0), S_OK);
        ASSERT_EQ(fx->SetSourceFormat(12, 8, 8), S_OK);
        ASSERT_EQ(fx->SetOutputFormat(12, 8, 32), S_OK);
        ASSERT_EQ(fx->SetPalette(1024, palette.data()), S_OK);
        ASSERT_EQ(fx->SetBackground(back, 3, 2, 32), S_OK);
        ASSERT_EQ(fx->SetAmplitude(5), S_OK);
        ASSERT_EQ(fx->SetIndexOffset(-3), S_OK);
        ASSERT_EQ(fx->SetDrift(2, 3), S_OK);
        ASSERT_EQ(fx->SetScaleShifts(4, 5, 6), S_OK);
        ASSERT_EQ(fx->SetOctaves(3), S_OK);
        const GlintRect rect{1, 2, 7, 8};
        // Has to come after SetOutputFormat, which would otherwise overwrite it with the full 12
        // by 8 area.
        ASSERT_EQ(fx->SetRect(&rect), S_OK);
        ASSERT_EQ(fx->SetColorKey(0x00ABCDEF), S_OK);

        // Taken before the call and then edited, so the comparison at the end also catches a
        // setter that disturbs a field other than its own. A refused row has no change function,
        // and the untouched snapshot is then the expectation.
        Snapshot want = Take(*fx);
        if (c.change) c.change(want);
        EXPECT_EQ(c.call(*fx), c.status);
        EXPECT_TRUE(Take(*fx) == want);
    }
}

TEST(PaletteNoiseOperations, SetRectChecks) {
    struct RectCase {
        GlintRect rect;
        HRESULT status;
    };
    // Right and bottom are exclusive, so they may equal the output size and may coincide with left
    // and top: {10, 10, 10, 20} is 0 wide and accepted, {11, 0, 10, 20} would be -1 wide and is
    // refused. The INT_MIN row has width and height 0 and lies within the right and bottom limits,
    // so only a test for a negative left edge can refuse it.
    const RectCase cases[] = {
        {{10, 10, 10, 20}, S_OK},
        {{0, 0, 320, 200}, S_OK},
        {{0, 0, 0, 0}, S_OK},
        {{319, 199, 320, 200}, S_OK},
        {{0, 0, 321, 200}, E_INVALIDARG},
        {{0, 0, 320, 201}, E_INVALIDARG},
        {{11, 0, 10, 20}, E_INVALIDARG},
        {{0, 21, 10, 20}, E_INVALIDARG},
        {{-1, 0, 10, 20}, E_INVALIDARG},
        {{0, -1, 10, 20}, E_INVALIDARG},
        {{INT_MIN, 0, INT_MIN, 0}, E_INVALIDARG},
    };
    for (const RectCase& c : cases) {
        CountingUnknown outer;
        EffectPtr fx = MakeEffect(outer);
        ASSERT_EQ(fx->SetOutputFormat(320, 200, 32), S_OK);
        // Differs from every row in the table, so a stored rectangle and a kept one can be told
        // apart.
        const GlintRect before{5, 6, 7, 8};
        ASSERT_EQ(fx->SetRect(&before), S_OK);
        EXPECT_EQ(fx->SetRect(&c.rect), c.status)
            << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom;
        GlintRect now{};
        ASSERT_EQ(fx->GetRect(&now), S_OK);
        const GlintRect& want = c.status == S_OK ? c.rect : before;
        // Compares raw bytes, which works as long as GlintRect holds nothing but its four edges;
        // padding would make the result unreliable.
        EXPECT_EQ(std::memcmp(&now, &want, sizeof now), 0);
    }
    CountingUnknown outer;
    EffectPtr fx = MakeEffect(outer);
    EXPECT_EQ(fx->SetRect(nullptr), E_INVALIDARG);
    const GlintRect any{0, 0, 1, 1};
    EXPECT_EQ(fx->SetRect(&any), E_INVALIDARG);  // no output format: width 0
}

TEST(PaletteNoiseOperations, InitializeTypes) {
    struct TypeCase {
        int32_t type;
        HRESULT status;
        int32_t storedType;
        int32_t octavesAfter;  // octaves were 4 under type 17 before the call
    };
    // Only 1, 2, 17 and 18 are accepted. Types 1 and 2 force octaves back to 1, while 17 and 18
    // keep the 4 set earlier; a refused type leaves both the stored 17 and the 4 in place.
    const TypeCase cases[] = {
        {1, S_OK, 1, 1},           {2, S_OK, 2, 1},           {17, S_OK, 17, 4},
        {18, S_OK, 18, 4},         {5, E_INVALIDARG, 17, 4},  {0, E_INVALIDARG, 17, 4},
        {-1, E_INVALIDARG, 17, 4}, {19, E_INVALIDARG, 17, 4},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        CountingUnknown outer;
        EffectPtr fx = MakeEffect(outer);
        {
            // Confined to this block so that the object starts out scalar. The packed scope below
            // then makes the second Initialize change the answer, which shows even when the type
            // is refused.
            ArithmeticScope scalar(0);
            ASSERT_EQ(fx->Initialize(8, 17, 0), S_OK);
            ASSERT_EQ(fx->SetOctaves(4), S_OK);
        }
        // A refused type still takes the probe's answer and refills the lattice.
        // On Windows the fill reseeds the process's generator and leaves it 1536
        // draws past the seed; elsewhere the generator goes on undisturbed.
        ArithmeticScope packed(1);
        // Seeds, takes the first draw as the reference, then seeds again, so that the draw after
        // Initialize equals the reference only if nothing touched the generator in between.
        std::srand(777);
        const int undisturbed = std::rand();
        std::srand(777);
        EXPECT_EQ(fx->Initialize(4242, c.type, 77), c.status);
        const int next = std::rand();
        if (kLatticeDrawsFromProcessRandom) {
            // Rebuilds the expected generator state by hand: seed with the value given to
            // Initialize, discard 1536 draws, and the following draw must equal the one taken
            // after the call.
            std::srand(4242);
            for (int i = 0; i < 1536; ++i) std::rand();
            EXPECT_EQ(next, std::rand());
        } else {
            EXPECT_EQ(next, undisturbed);
        }
        // Checked for refused types too, since the probe's answer is stored before or regardless
        // of the refusal.
        EXPECT_EQ(fx->UsesPackedArithmetic(), 1);
        EXPECT_EQ(fx->EffectType(), c.storedType);
        int32_t octaves = 0;
        ASSERT_EQ(fx->GetOctaves(&octaves), S_OK);
        EXPECT_EQ(octaves, c.octavesAfter);
    }
}

TEST(PaletteNoiseOperations, SetOctavesByType) {
    struct OctaveCase {
        int32_t type;  // 0: not initialised
        int32_t n;
        HRESULT status;
        int32_t after;
    };
    // Without a type, or with 1 or 2, the only octave count accepted is 1. Types 17 and 18 take 1
    // and upwards, with 1000 still stored as given, and refuse 0 and negatives.
    const OctaveCase cases[] = {
        {0, 3, E_INVALIDARG, 1}, {1, 3, E_INVALIDARG, 1},  {2, 2, E_INVALIDARG, 1},
        {17, 3, S_OK, 3},        {18, 3, S_OK, 3},         {18, 1000, S_OK, 1000},
        {1, 1, S_OK, 1},         {17, 0, E_INVALIDARG, 6}, {18, -2, E_INVALIDARG, 6},
        {17, 1, S_OK, 1},
    };
    for (const OctaveCase& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " n " + std::to_string(c.n));
        CountingUnknown outer;
        EffectPtr fx = MakeEffect(outer);
        if (c.type == 17 || c.type == 18) {
            ASSERT_EQ(fx->Initialize(1, c.type, 0), S_OK);
            // Loads a count other than the default, so a refusal that reset octaves to 1 would be
            // told apart from one that kept 6.
            ASSERT_EQ(fx->SetOctaves(6), S_OK);
        } else if (c.type) {
            ASSERT_EQ(fx->Initialize(1, c.type, 0), S_OK);
        }
        EXPECT_EQ(fx->SetOctaves(c.n), c.status);
        int32_t octaves = 0;
        ASSERT_EQ(fx->GetOctaves(&octaves), S_OK);
        EXPECT_EQ(octaves, c.after);
    }
}

// Follows one object through several format changes, because the row buffer carries over from call
// to call and its capacity depends on the widest output so far.
TEST(PaletteNoiseOperations, SetOutputFormatResetsRectAndGrowsTheRowBuffer) {
    CountingUnknown outer;
    EffectPtr fx = MakeEffect(outer);
    // No effect type yet: no row buffer is made.
    ASSERT_EQ(fx->SetOutputFormat(640, 480, 32), S_OK);
    EXPECT_EQ(fx->NoiseRowBuffer(), nullptr);
    EXPECT_EQ(fx->NoiseRowCapacity(), 0u);
    ASSERT_EQ(fx->Initialize(1, 18, 0), S_OK);
    // The same size as before, but now a type is set, so this call is the one that creates the
    // buffer.
    ASSERT_EQ(fx->SetOutputFormat(640, 480, 32), S_OK);
    EXPECT_EQ(fx->NoiseRowCapacity(), 640u);
    // Remembered to show that the narrower format below reuses the allocation instead of replacing
    // it.
    const int32_t* wide = fx->NoiseRowBuffer();
    ASSERT_NE(wide, nullptr);
    const GlintRect small{1, 1, 2, 2};
    // A small rectangle is set first so that the reset by the next format change is visible.
    ASSERT_EQ(fx->SetRect(&small), S_OK);
    ASSERT_EQ(fx->SetOutputFormat(320, 200, 32), S_OK);
    EXPECT_EQ(fx->NoiseRowCapacity(), 640u);  // never shrinks
    EXPECT_EQ(fx->NoiseRowBuffer(), wide);
    GlintRect rect{};
    ASSERT_EQ(fx->GetRect(&rect), S_OK);
    EXPECT_EQ(rect.left | rect.top, 0);
    EXPECT_EQ(rect.right, 320);
    EXPECT_EQ(rect.bottom, 200);
    ASSERT_EQ(fx->SetOutputFormat(800, 600, 32), S_OK);
    EXPECT_EQ(fx->NoiseRowCapacity(), 800u);
    // Fetched again, because growing from 640 to 800 may have moved the buffer and the earlier
    // pointer may no longer be valid. The whole new row must read as zero, not just the added
    // part.
    const int32_t* row = fx->NoiseRowBuffer();
    for (int i = 0; i < 800; ++i) ASSERT_EQ(row[i], 0) << i;
    int32_t w = 0, h = 0, d = 0;
    ASSERT_EQ(fx->GetOutputFormat(&w, &h, &d), S_OK);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_EQ(d, 32);
}

TEST(PaletteNoiseOperations, SetPaletteCopiesTheBytes) {
    CountingUnknown outer;
    EffectPtr fx = MakeEffect(outer);
    // Neither Initialize nor a source format is needed here: at amplitude 0 Render uses the plain
    // path, which turns each source index into its palette colour.
    ASSERT_EQ(fx->SetOutputFormat(2, 1, 32), S_OK);
    std::vector<uint32_t> palette = TestPalette();
    ASSERT_EQ(fx->SetPalette(1024, palette.data()), S_OK);
    palette[3] = 0;  // the object keeps its own copy
    const uint8_t source[2] = {3, 4};
    uint32_t out[2] = {};
    ASSERT_EQ(CheckedRender(*fx, 0, out, 8, source, 2), S_OK);
    EXPECT_EQ(out[0], PaletteColour(3));
    EXPECT_EQ(out[1], PaletteColour(4));
}

// Here a failed call does change the object: the old palette is lost, unlike the background and
// the output format, which survive a failed allocation.
TEST(PaletteNoiseOperations, SetPaletteAllocationFailureDropsThePalette) {
    CountingUnknown outer;
    EffectPtr fx = MakeEffect(outer);
    const std::vector<uint32_t> palette = TestPalette();
    ASSERT_EQ(fx->SetPalette(1024, palette.data()), S_OK);
    {
        // The argument selects which allocation fails, counted from this point, so 1 means the
        // next one. The block ends the failure before the later set-up calls.
        FailAllocationScope fail(1);
        // The size equals the one already held, and the call still needs a new allocation.
        EXPECT_EQ(fx->SetPalette(1024, palette.data()), E_OUTOFMEMORY);
    }
    EXPECT_EQ(fx->PaletteSize(), 0u);
    ASSERT_EQ(fx->SetOutputFormat(1, 1, 32), S_OK);
    const uint8_t source[1] = {0};
    uint32_t out = 0;
    EXPECT_EQ(CheckedRender(*fx, 0, &out, 4, source, 1), E_FAIL);  // no palette left
}

TEST(PaletteNoiseOperations, SetBackgroundChecksAndCopies) {
    struct BackgroundCase {
        int32_t width, height, depth;
        bool pixels;
        HRESULT status;
    };
    // The limits work out as follows. 4 x 0x10000 x 0x10000 is 2^34 bytes, too many for 32 bits. A
    // row of 0x20000000 pixels takes 0x80000000 bytes, one more than a signed 32-bit pitch can
    // hold, and is refused even at height 0. A row of 0x1FFFFFFF takes 0x7FFFFFFC, which fits. An
    // empty image is accepted.
    const BackgroundCase cases[] = {
        {-1, 2, 32, true, E_INVALIDARG},
        {2, -1, 32, true, E_INVALIDARG},
        {2, 2, 24, true, E_INVALIDARG},
        {2, 2, 8, true, E_INVALIDARG},
        {2, 2, 32, false, E_INVALIDARG},
        {2, 2, 32, true, S_OK},
        {0, 5, 32, true, S_OK},
        {1, 0, 32, true, S_OK},
        // 4 x width x height beyond 32 bits, and a pitch beyond 31 bits.
        {0x10000, 0x10000, 32, true, E_INVALIDARG},
        {0x20000000, 0, 32, true, E_INVALIDARG},
        {0x1FFFFFFF, 0, 32, true, S_OK},
    };
    // Four pixels are enough for every accepted row: the largest is 2 by 2 and the others are
    // empty.
    const uint32_t pixels[4] = {0x11, 0x22, 0x33, 0x44};
    for (const BackgroundCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " depth " +
                     std::to_string(c.depth));
        CountingUnknown outer;
        EffectPtr fx = MakeEffect(outer);
        // A one-pixel background with its own value lets the refused rows show that pointer, size
        // and content all stayed.
        const uint32_t previous[1] = {0x99};
        ASSERT_EQ(fx->SetBackground(previous, 1, 1, 32), S_OK);
        const void* before = nullptr;
        int32_t w = 0, h = 0;
        ASSERT_EQ(fx->GetBackground(&before, &w, &h), S_OK);

        EXPECT_EQ(fx->SetBackground(c.pixels ? pixels : nullptr, c.width, c.height, c.depth),
                  c.status);
        const void* now = nullptr;
        ASSERT_EQ(fx->GetBackground(&now, &w, &h), S_OK);
        if (c.status == S_OK) {
            EXPECT_NE(now, static_cast<const void*>(pixels));
            EXPECT_EQ(w, c.width);
            EXPECT_EQ(h, c.height);
            // Widened before multiplying so that the product is not computed in 32 bits. For
            // 0x1FFFFFFF by 0 it is 0, and the comparison reads nothing.
            const size_t count = static_cast<size_t>(c.width) * c.height;
            EXPECT_EQ(std::memcmp(now, pixels, count * 4), 0);
        } else {
            EXPECT_EQ(now, before);
            EXPECT_EQ(w, 1);
            EXPECT_EQ(h, 1);
            EXPECT_EQ(*static_cast<const uint32_t*>(now), 0x99u);
        }
    }
}

TEST(PaletteNoiseOperations, BackgroundIsTheObjectsOwnCopy) {
    CountingUnknown outer;
    EffectPtr fx = MakeEffect(outer);
    ASSERT_EQ(fx->SetOutputFormat(2, 1, 32), S_OK);
    // In this mode the effect shows only where the background equals the colour key. Neither 0x10
    // nor 0x20 does, so both background pixels come through unchanged, and the render succeeds
    // with no palette and no source.
    ASSERT_EQ(fx->SetTransparencyMode(1), S_OK);
    ASSERT_EQ(fx->SetColorKey(0x00FFFFFF), S_OK);
    uint32_t image[2] = {0x10, 0x20};
    ASSERT_EQ(fx->SetBackground(image, 2, 1, 32), S_OK);
    image[0] = 0x00FFFFFF;  // would let the effect show if the caller's image were used
    uint32_t out[2] = {};
    ASSERT_EQ(CheckedRender(*fx, 0, out, 8, nullptr, 0), S_OK);
    EXPECT_EQ(out[0], 0x10u);
    EXPECT_EQ(out[1], 0x20u);
}

TEST(PaletteNoiseOperations, SetBackgroundAllocationFailureKeepsThePrevious) {
    CountingUnknown outer;
    EffectPtr fx = MakeEffect(outer);
    const uint32_t previous[2] = {7, 8};
    ASSERT_EQ(fx->SetBackground(previous, 2, 1, 32), S_OK);
    const void* before = nullptr;
    int32_t w = 0, h = 0;
    ASSERT_EQ(fx->GetBackground(&before, &w, &h), S_OK);
    // The size differs from the previous 2 by 1 in both directions, so a half-finished update of
    // width or height would be noticed.
    const uint32_t next[6] = {};
    {
        FailAllocationScope fail(1);
        EXPECT_EQ(fx->SetBackground(next, 3, 2, 32), E_OUTOFMEMORY);
    }
    const void* now = nullptr;
    ASSERT_EQ(fx->GetBackground(&now, &w, &h), S_OK);
    EXPECT_EQ(now, before);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    // Reads through the kept pointer, which shows that the old pixels are still intact and not
    // merely that the address is unchanged.
    EXPECT_EQ(static_cast<const uint32_t*>(now)[1], 8u);
}

TEST(PaletteNoiseOperations, SetOutputFormatAllocationFailureChangesNothing) {
    CountingUnknown outer;
    EffectPtr fx = MakeEffect(outer);
    ASSERT_EQ(fx->Initialize(1, 17, 0), S_OK);
    ASSERT_EQ(fx->SetOutputFormat(64, 8, 32), S_OK);
    const GlintRect rect{2, 2, 6, 6};
    // Narrower than the output, so a failed call that had already reset the rectangle would show
    // up in the snapshot.
    ASSERT_EQ(fx->SetRect(&rect), S_OK);
    // The row buffer and the renderer are not part of Snapshot, so they are saved here and
    // compared on their own.
    const int32_t* row = fx->NoiseRowBuffer();
    const RowRenderer renderer = fx->SelectedNoiseRenderer();
    const Snapshot before = Take(*fx);
    {
        FailAllocationScope fail(1);
        // 128 exceeds the capacity of 64, which forces a new row buffer. The failure must come
        // before the format, the rectangle or the renderer is changed.
        EXPECT_EQ(fx->SetOutputFormat(128, 8, 32), E_OUTOFMEMORY);
    }
    EXPECT_TRUE(Take(*fx) == before);
    EXPECT_EQ(fx->NoiseRowBuffer(), row);
    EXPECT_EQ(fx->NoiseRowCapacity(), 64u);
    EXPECT_EQ(fx->SelectedNoiseRenderer(), renderer);
    // No allocation is needed for a narrower output.
    FailAllocationScope fail(1);
    // 32 fits into the existing 64. With the next allocation set to fail, any attempt to allocate
    // here would turn the result into E_OUTOFMEMORY.
    EXPECT_EQ(fx->SetOutputFormat(32, 8, 32), S_OK);
}

TEST(PaletteNoiseOperations, ConstructorAllocationFailure) {
    CountingUnknown outer;
    // The object itself, then its lattice.
    FailAllocation(2);
    PaletteNoiseEffect* fx = new (std::nothrow) PaletteNoiseEffect(&outer);
    // Switched off before the assertions, because the test framework may allocate memory of its
    // own.
    FailAllocation(0);
    ASSERT_NE(fx, nullptr);
    // The constructor does not throw when its lattice cannot be allocated; the object exists and
    // reports the failure through this query.
    EXPECT_FALSE(fx->Constructed());
    // The destructor has to cope with an object whose lattice was never made.
    delete fx;
}

TEST(PaletteNoiseOperations, RenderArgumentChecks) {
    CountingUnknown outer;
    EffectPtr fx = MakeEffect(outer);
    ASSERT_EQ(fx->SetSourceFormat(4, 2, 8), S_OK);
    ASSERT_EQ(fx->SetOutputFormat(4, 2, 32), S_OK);
    const std::vector<uint32_t> palette = TestPalette();
    ASSERT_EQ(fx->SetPalette(1024, palette.data()), S_OK);
    // Exactly 4 by 2 elements between guards, so both buffers have no slack for an access beyond
    // the image.
    Guarded<uint32_t> destination(8, 0);
    Guarded<uint8_t> source(8, 1);
    EXPECT_EQ(CheckedRender(*fx, 0, nullptr, 16, source.data(), 4), E_INVALIDARG);
    // A row of 4 pixels takes 16 bytes, so 15 is one short; the source row takes 4 bytes, so 3 is
    // one short below. A pitch of -16 is refused for its sign although its magnitude would do.
    EXPECT_EQ(CheckedRender(*fx, 0, destination.data(), 15, source.data(), 4), E_INVALIDARG);
    EXPECT_EQ(CheckedRender(*fx, 0, destination.data(), 16, source.data(), 3), E_INVALIDARG);
    EXPECT_EQ(CheckedRender(*fx, 0, destination.data(), -16, source.data(), 4), E_INVALIDARG);
    // Checked after all four refusals together: none of them may have written a pixel.
    EXPECT_EQ(destination.Contents(), std::vector<uint32_t>(8, 0));
    EXPECT_EQ(CheckedRender(*fx, 0, destination.data(), 16, source.data(), 4), S_OK);
    EXPECT_EQ(destination.Contents(), std::vector<uint32_t>(8, PaletteColour(1)));
}

TEST(PaletteNoiseOperations, RenderPathsAndTheirStatus) {
    ArithmeticScope scope(0);
    const std::vector<uint32_t> palette = TestPalette();
    const uint32_t background[8] = {};
    uint32_t destination[8] = {};
    const uint8_t source[8] = {};
    // Takes the outer object by reference because the returned effect keeps using it, so it must
    // belong to the caller. A fatal assertion cannot be used here, as the lambda returns a value.
    auto configured = [&](CountingUnknown& outer, int32_t type, int32_t mode) {
        EffectPtr fx = MakeEffect(outer);
        if (type) {
            EXPECT_EQ(fx->Initialize(2, type, 0), S_OK);
        }
        EXPECT_EQ(fx->SetOutputFormat(4, 2, 32), S_OK);
        EXPECT_EQ(fx->SetPalette(1024, palette.data()), S_OK);
        EXPECT_EQ(fx->SetBackground(background, 4, 2, 32), S_OK);
        // Set after the output format and still decisive for the path: type 1 at amplitude 5 draws
        // in mode 0 and fails in mode 1.
        EXPECT_EQ(fx->SetTransparencyMode(mode), S_OK);
        return fx;
    };
    struct PathCase {
        int32_t type, mode, amplitude;
        bool source;
        HRESULT status;
    };
    // Amplitude 0 takes the plain path, which works for any type and without a source; any other
    // amplitude here needs a noise renderer. The last row has neither a renderer nor a source and
    // expects E_FAIL, so the missing renderer is reported ahead of the null source.
    const PathCase cases[] = {
        {1, 1, 0, true, S_OK},    // keyed plain renderer
        {1, 1, 5, true, E_FAIL},  // types 1 and 2 have no keyed noise renderer
        {2, 1, 5, true, E_FAIL}, {17, 1, 5, true, S_OK},          {18, 1, 5, true, S_OK},
        {1, 0, 5, true, S_OK},   {0, 0, 5, true, E_FAIL},          // no type: no noise renderer
        {0, 0, 0, true, S_OK},   {17, 0, 5, false, E_INVALIDARG},  // null source with noise
        {17, 0, 0, false, S_OK}, {0, 1, 5, false, E_FAIL},
    };
    for (const PathCase& c : cases) {
        CountingUnknown outer;
        EffectPtr fx = configured(outer, c.type, c.mode);
        ASSERT_EQ(fx->SetAmplitude(c.amplitude), S_OK);
        EXPECT_EQ(CheckedRender(*fx, 3, destination, 16, c.source ? source : nullptr, 4), c.status)
            << "type " << c.type << " mode " << c.mode << " amplitude " << c.amplitude;
    }
}

// Shows that the order of set-up calls matters: a format given before the type has to be given
// again.
TEST(PaletteNoiseOperations, OutputFormatBeforeInitialize) {
    ArithmeticScope scope(0);
    CountingUnknown outer;
    EffectPtr fx = MakeEffect(outer);
    const std::vector<uint32_t> palette = TestPalette();
    ASSERT_EQ(fx->SetOutputFormat(4, 2, 32), S_OK);
    ASSERT_EQ(fx->SetPalette(1024, palette.data()), S_OK);
    // A non-zero amplitude puts Render on the noise path; at 0 the plain path would succeed and
    // hide the dependence on order.
    ASSERT_EQ(fx->SetAmplitude(5), S_OK);
    uint32_t destination[8] = {};
    const uint8_t source[8] = {};
    EXPECT_EQ(CheckedRender(*fx, 0, destination, 16, source, 4), E_FAIL);
    ASSERT_EQ(fx->Initialize(9, 17, 0), S_OK);
    // The type is now stored, but the renderer and the row buffer are chosen in SetOutputFormat,
    // which last ran without a type.
    EXPECT_EQ(CheckedRender(*fx, 0, destination, 16, source, 4), E_FAIL);
    ASSERT_EQ(fx->SetOutputFormat(4, 2, 32), S_OK);
    EXPECT_EQ(fx->SelectedNoiseRenderer(), RenderNoise);
    EXPECT_EQ(fx->NoiseRowCapacity(), 4u);
    EXPECT_EQ(CheckedRender(*fx, 0, destination, 16, source, 4), S_OK);
}

}  // namespace
}  // namespace glint::test

namespace glint::test {
namespace {

// The client's view: every call through the interface table, as the server hands
// the object out.
TEST(PaletteNoiseOperations, WorksThroughTheInterfaceTable) {
    ArithmeticScope scope(1);
    CountingUnknown outer;
    EffectPtr owner = MakeEffect(outer);
    // The raw pointer has the interface type, so the calls go through virtual dispatch, while
    // owner keeps the object alive until the test ends.
    IPaletteNoiseEffect* fx = owner.get();
    const std::vector<uint32_t> palette = TestPalette();
    ASSERT_EQ(fx->Initialize(7, 18, 0), S_OK);
    ASSERT_EQ(fx->SetSourceFormat(16, 8, 8), S_OK);
    ASSERT_EQ(fx->SetOutputFormat(16, 8, 32), S_OK);
    GlintRect rect{};
    ASSERT_EQ(fx->GetRect(&rect), S_OK);
    EXPECT_EQ(rect.right, 16);
    EXPECT_EQ(rect.bottom, 8);
    ASSERT_EQ(fx->SetPalette(1024, palette.data()), S_OK);
    ASSERT_EQ(fx->SetAmplitude(6), S_OK);
    ASSERT_EQ(fx->SetOctaves(3), S_OK);
    ASSERT_EQ(fx->SetScaleShifts(2, 2, 2), S_OK);
    const GlintRect inner{2, 1, 14, 7};
    // Set after the output format, so the inner area is what Render gets instead of the full 16 by
    // 8.
    ASSERT_EQ(fx->SetRect(&inner), S_OK);
    int32_t w = 0, h = 0, d = 0, octaves = 0, amplitude = 0;
    ASSERT_EQ(fx->GetOutputFormat(&w, &h, &d), S_OK);
    ASSERT_EQ(fx->GetOctaves(&octaves), S_OK);
    ASSERT_EQ(fx->GetAmplitude(&amplitude), S_OK);
    // Packs three values into one comparison: 16 x 10000 + 8 x 100 + 32 = 160832.
    EXPECT_EQ(w * 10000 + h * 100 + d, 160832);
    EXPECT_EQ(octaves, 3);
    EXPECT_EQ(amplitude, 6);
    // Filled with a marker value so that written pixels can be counted. The count relies on no
    // drawn colour being equal to the marker.
    Guarded<uint32_t> destination(16 * 8, 0x0BADF00D);
    Guarded<uint8_t> source(16 * 8, 128);
    EXPECT_EQ(CheckedRender(*fx, 5, destination.data(), 64, source.data(), 16), S_OK);
    int written = 0;
    for (size_t i = 0; i < destination.size(); ++i) written += destination[i] != 0x0BADF00D;
    // The inner rectangle spans 14 - 2 = 12 columns and 7 - 1 = 6 rows, so 72 pixels change and
    // the other 56 keep the marker.
    EXPECT_EQ(written, 12 * 6);
    // One byte less than the 64 that 16 pixels need, so the argument check also applies through
    // the interface.
    EXPECT_EQ(CheckedRender(*fx, 5, destination.data(), 63, source.data(), 16), E_INVALIDARG);
    EXPECT_TRUE(destination.GuardsIntact() && source.GuardsIntact());
}

}  // namespace
}  // namespace glint::test

// The choice of the renderers: the flag word, its two tables, and when the
// object makes the choice.
#include <map>

#include "palette/palette_fixture.h"

namespace glint::test {
namespace {

// Written out by hand, so that the tables under test are not compared with themselves. A key is
// 0x100 for an output format, 0x200 for keyed, 0x001 for packed and one type bit from 0x002 to
// 0x010; 0x311 is thus type 18, packed and keyed. Keyed entries exist only for the type bits 0x004
// and 0x010.
const std::map<uint32_t, RowRenderer>& NoiseTable() {
    static const std::map<uint32_t, RowRenderer> table{
        {0x102, RenderNoise},
        {0x104, RenderNoise},
        {0x108, RenderNoise},
        {0x110, RenderNoise},
        {0x103, RenderNoisePacked},
        {0x105, RenderNoisePacked},
        {0x109, RenderNoisePacked},
        {0x111, RenderNoisePacked},
        {0x304, RenderNoiseKeyed},
        {0x310, RenderNoiseKeyed},
        {0x305, RenderNoisePackedKeyed},
        {0x311, RenderNoisePackedKeyed},
    };
    return table;
}

// Needs the exact word: 0x106, with two type bits, finds nothing and gives null.
RowRenderer ExpectedNoise(uint32_t word) {
    const auto it = NoiseTable().find(word);
    return it == NoiseTable().end() ? nullptr : it->second;
}

// Looks at two bits only, so type and packed arithmetic do not matter: 0x311 masks to 0x300 and
// gives the keyed renderer. Keyed without an output format, 0x200, gives null.
RowRenderer ExpectedPlain(uint32_t word) {
    if ((word & 0x300) == 0x100) return RenderPalette;
    if ((word & 0x300) == 0x300) return RenderPaletteKeyed;
    return nullptr;
}

TEST(RendererSelection, EveryFlagWord) {
    int selectingNoise = 0;
    // Runs past the defined bits to include 0x400 and 0x800. A stray high bit rules out a noise
    // renderer but not a plain one: 0x502 gives null and RenderPalette.
    for (uint32_t word = 0; word < 0x1000; ++word) {
        ASSERT_EQ(NoiseRendererForFlags(word), ExpectedNoise(word)) << std::hex << word;
        ASSERT_EQ(PlainRendererForFlags(word), ExpectedPlain(word)) << std::hex << word;
        selectingNoise += NoiseRendererForFlags(word) != nullptr;
    }
    // Eight unkeyed and four keyed words, a count that holds independently of the map.
    EXPECT_EQ(selectingNoise, 12);
}

struct FlagCase {
    int32_t packed, type, depth, mode;
    uint32_t word;
};

TEST(RendererSelection, FlagWordBits) {
    // After one row for each bit, the others check that an unknown type 5, depth 24 or mode 2 adds
    // nothing, and that any nonzero packed value counts as one bit: {7, 2, 32, 1} gives 0x001 +
    // 0x008 + 0x100 + 0x200 = 0x309.
    const FlagCase cases[] = {
        {0, 0, 0, 0, 0x000},   {1, 0, 0, 0, 0x001},  {0, 1, 0, 0, 0x002},  {0, 17, 0, 0, 0x004},
        {0, 2, 0, 0, 0x008},   {0, 18, 0, 0, 0x010}, {0, 0, 32, 0, 0x100}, {0, 0, 0, 1, 0x200},
        {1, 18, 32, 1, 0x311}, {0, 5, 32, 0, 0x100}, {0, 0, 24, 0, 0x000}, {0, 0, 0, 2, 0x000},
        {7, 2, 32, 1, 0x309},
    };
    for (const FlagCase& c : cases)
        EXPECT_EQ(RendererFlags(c.packed, c.type, c.depth, c.mode), c.word)
            << c.packed << " " << c.type << " " << c.depth << " " << c.mode;
}

// Every state that the interface can reach, configured through it.
TEST(RendererSelection, ThroughTheObject) {
    for (int32_t packed : {0, 1}) {
        ArithmeticScope scope(packed);
        for (int32_t type : {0, 1, 2, 17, 18}) {
            for (bool output : {false, true}) {
                for (int32_t mode : {0, 1}) {
                    SCOPED_TRACE("packed " + std::to_string(packed) + " type " +
                                 std::to_string(type) + " output " + std::to_string(output) +
                                 " mode " + std::to_string(mode));
                    CountingUnknown outer;
                    EffectPtr fx = MakeEffect(outer);
                    if (type) {
                        ASSERT_EQ(fx->Initialize(3, type, 0), S_OK);
                    }
                    if (output) {
                        ASSERT_EQ(fx->SetOutputFormat(8, 4, 32), S_OK);
                    }
                    // Comes last and is called for mode 0 too, since this call makes the selection
                    // with the type and format already in place.
                    ASSERT_EQ(fx->SetTransparencyMode(mode), S_OK);
                    // Assembled here and not with RendererFlags, so that an error there cannot
                    // cancel itself out.
                    uint32_t word =
                        (packed ? 0x001 : 0) | (output ? 0x100 : 0) | (mode ? 0x200 : 0);
                    word |= type == 1    ? 0x002
                            : type == 17 ? 0x004
                            : type == 2  ? 0x008
                            : type == 18 ? 0x010
                                         : 0;
                    EXPECT_EQ(fx->SelectedNoiseRenderer(), ExpectedNoise(word));
                    EXPECT_EQ(fx->SelectedPlainRenderer(), ExpectedPlain(word));
                }
            }
        }
    }
}

// Initialize does not select: a format set before it leaves the noise path
// without a renderer until the next SetOutputFormat or SetTransparencyMode.
TEST(RendererSelection, OnlyOutputFormatAndTransparencySelect) {
    ArithmeticScope scope(0);
    CountingUnknown outer;
    EffectPtr fx = MakeEffect(outer);
    ASSERT_EQ(fx->SetOutputFormat(8, 4, 32), S_OK);
    // The word is 0x100 at this point: enough for a plain renderer, but no type bit for a noise
    // one.
    EXPECT_EQ(fx->SelectedPlainRenderer(), RenderPalette);
    ASSERT_EQ(fx->Initialize(3, 17, 0), S_OK);
    EXPECT_EQ(fx->SelectedNoiseRenderer(), nullptr);
    // Repeating the mode already in force still selects, now with the word 0x104.
    ASSERT_EQ(fx->SetTransparencyMode(0), S_OK);
    EXPECT_EQ(fx->SelectedNoiseRenderer(), RenderNoise);
    {
        // A later probe answer counts only at the next selection.
        ArithmeticScope packed(1);
        ASSERT_EQ(fx->Initialize(3, 17, 0), S_OK);
        EXPECT_EQ(fx->SelectedNoiseRenderer(), RenderNoise);
        ASSERT_EQ(fx->SetTransparencyMode(1), S_OK);
        EXPECT_EQ(fx->SelectedNoiseRenderer(), RenderNoisePackedKeyed);
        EXPECT_EQ(fx->SelectedPlainRenderer(), RenderPaletteKeyed);
        // The keyed mode survives a new format, so the word is 0x305 again.
        ASSERT_EQ(fx->SetOutputFormat(8, 4, 32), S_OK);
        EXPECT_EQ(fx->SelectedNoiseRenderer(), RenderNoisePackedKeyed);
    }
    // A refused mode or format selects nothing new.
    EXPECT_EQ(fx->SetTransparencyMode(2), E_INVALIDARG);
    EXPECT_EQ(fx->SetOutputFormat(8, 4, 24), E_INVALIDARG);
    // The inner scope has ended, so a fresh selection would give a renderer without packed
    // arithmetic; the packed one still being there shows that neither refused call selected.
    EXPECT_EQ(fx->SelectedNoiseRenderer(), RenderNoisePackedKeyed);
}

}  // namespace
}  // namespace glint::test

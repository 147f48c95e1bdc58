// Every form of the palette-noise row passes against the scalar loops, on many
// random rows (fixed seed): noise at the ends of the 32-bit range, every shift,
// offsets that wrap, colour keys with top bits, widths 1 .. 300 from unaligned
// starts. Each form must store the same colours, clear exactly the entries it
// read and touch nothing outside its columns. The first difference is printed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "effects/palette/palette_row_pass.h"
#include "noise/packed_kernels.h"

namespace glint {
namespace {

constexpr uint32_t kGuard = 0xDEADBEEF;
constexpr int32_t kMargin = 40;  // columns on either side that must stay as they are

struct Form {
    const char* name;
    uint32_t features;  // the processor features it needs
    PaletteRowPassFunction plain, keyed;
};

constexpr uint32_t FeaturesOf(PackedKernel kernel) {
    return InstructionSetOf(kernel).features;
}

// Only the forms of this build are listed; each runs where the processor has it.
bool Runs(const Form& form) {
    return (ProcessorFeatures() & form.features) == form.features;
}

std::vector<Form> VectorForms() {
    std::vector<Form> forms;
#ifdef GLINTFX_HAVE_X86_KERNELS
    forms.push_back(
        {"sse2", FeaturesOf(PackedKernel::Sse2), MapNoiseRowSse2, MapNoiseRowKeyedSse2});
    forms.push_back(
        {"avx2", FeaturesOf(PackedKernel::Avx2), MapNoiseRowAvx2, MapNoiseRowKeyedAvx2});
    forms.push_back({"avx2 loads", FeaturesOf(PackedKernel::Avx2), MapNoiseRowAvx2Loads,
                     MapNoiseRowKeyedAvx2Loads});
    forms.push_back({"avx512", FeaturesOf(PackedKernel::Avx512) | kFeatureAvx512Vbmi,
                     MapNoiseRowAvx512, MapNoiseRowKeyedAvx512});
#endif
#ifdef GLINTFX_HAVE_NEON_KERNELS
    forms.push_back(
        {"neon", FeaturesOf(PackedKernel::Neon), MapNoiseRowNeon, MapNoiseRowKeyedNeon});
#endif
    return forms;
}

int32_t NoiseValue(std::mt19937& random) {
    switch (random() % 6) {
        case 0:
            return INT32_MIN + static_cast<int32_t>(random() % 3);
        case 1:
            return INT32_MAX - static_cast<int32_t>(random() % 3);
        case 2:
            return static_cast<int32_t>(random() % 1024) - 512;
        default:
            return static_cast<int32_t>(random());
    }
}

uint32_t Offset(std::mt19937& random) {
    switch (random() % 6) {
        case 0:
            return 0x7FFFFFFFu - random() % 300;  // sums wrap past INT32_MAX
        case 1:
            return 0x80000000u + random() % 300;
        case 2:
            return static_cast<uint32_t>(static_cast<int32_t>(random() % 1100) - 550);
        case 3:
            return 0;
        default:
            return random();
    }
}

struct Row {
    std::vector<int32_t> noise;
    std::vector<uint8_t> source;
    std::vector<uint32_t> destination, background;
};

struct Case {
    int32_t first, end;
    int32_t leftShift, rightShift;
    uint32_t offset, key;
    std::string Describe() const {
        std::ostringstream s;
        s << "columns " << first << ".." << end << " left " << leftShift << " right " << rightShift
          << " offset 0x" << std::hex << offset << " key 0x" << key;
        return s.str();
    }
};

// A row of `columns` entries with random contents; `base` columns of it precede
// column 0 of the pass's view, so that the view starts unaligned.
Row RandomRow(std::mt19937& random, size_t columns, uint32_t key) {
    Row row;
    row.noise.resize(columns);
    row.source.resize(columns);
    row.destination.assign(columns, kGuard);
    row.background.resize(columns);
    for (size_t i = 0; i < columns; ++i) {
        row.noise[i] = NoiseValue(random);
        row.source[i] = static_cast<uint8_t>(random());
        // About half the background shows the key's low 24 bits, with any top byte.
        row.background[i] = random() % 2 ? (key & 0xFFFFFF) | (random() << 24) : random();
    }
    return row;
}

PaletteRowPass Describe(Row& row, size_t base, const Case& c, const uint32_t* palette) {
    return PaletteRowPass{row.noise.data() + base,
                          row.source.data() + base,
                          row.destination.data() + base,
                          row.background.data() + base,
                          palette,
                          c.offset,
                          c.key,
                          c.leftShift,
                          c.rightShift,
                          c.first,
                          c.end};
}

::testing::AssertionResult SameRows(const Row& expected, const Row& actual) {
    for (size_t i = 0; i < expected.noise.size(); ++i) {
        if (expected.destination[i] != actual.destination[i])
            return ::testing::AssertionFailure()
                   << "pixel " << i << ": 0x" << std::hex << actual.destination[i]
                   << ", expected 0x" << expected.destination[i];
        if (expected.noise[i] != actual.noise[i])
            return ::testing::AssertionFailure() << "noise entry " << i << ": " << actual.noise[i]
                                                 << ", expected " << expected.noise[i];
    }
    return ::testing::AssertionSuccess();
}

TEST(PaletteRowPasses, VectorFormsMatchTheScalarLoopsOnRandomRows) {
    std::vector<uint32_t> palette(256);
    const uint32_t seed = 20241216;
    std::printf("[ seed     ] %u\n", seed);
    std::mt19937 random(seed);
    for (uint32_t& colour : palette) colour = random();
    const std::vector<Form> forms = VectorForms();
    int compared = 0;
    for (int trial = 0; trial < 9000; ++trial) {
        Case c;
        // Short rows first, then rows of up to four of the widest steps (64).
        const int32_t width = trial < 2000   ? 1 + trial % 33
                              : trial < 6000 ? 1 + static_cast<int32_t>(random() % 80)
                                             : 1 + static_cast<int32_t>(random() % 300);
        c.first = kMargin + static_cast<int32_t>(random() % 9);
        c.end = c.first + width;
        c.rightShift = static_cast<int32_t>(random() % 32);
        c.leftShift = random() % 3 == 0 ? static_cast<int32_t>(random() % 32) : 0;
        if (random() % 4 == 0) c.leftShift = static_cast<int32_t>(random() % 3);
        c.offset = Offset(random);
        c.key = random() % 4 == 0 ? random() : random() & 0xFFFFFF;  // top bits match nothing
        const size_t base = random() % 4;
        const Row start = RandomRow(random, base + static_cast<size_t>(c.end + kMargin), c.key);

        for (bool keyed : {false, true}) {
            Row expected = start;
            PaletteRowPass reference = Describe(expected, base, c, palette.data());
            if (!keyed) reference.background = nullptr;
            (keyed ? MapNoiseRowKeyedShifted : MapNoiseRowShifted)(reference);
            for (int32_t j = c.first; j < c.end; ++j)
                ASSERT_EQ(expected.noise[base + j], 0) << "the reference leaves noise";
            if (c.leftShift == 0) {
                // The loops without a left shift agree with the general ones.
                Row row = start;
                PaletteRowPass pass = Describe(row, base, c, palette.data());
                if (!keyed) pass.background = nullptr;
                (keyed ? MapNoiseRowKeyed : MapNoiseRow)(pass);
                ASSERT_TRUE(SameRows(expected, row)) << "scalar, " << c.Describe();
            }
            for (const Form& form : forms) {
                if (!Runs(form)) continue;
                Row row = start;
                PaletteRowPass pass = Describe(row, base, c, palette.data());
                if (!keyed) pass.background = nullptr;
                (keyed ? form.keyed : form.plain)(pass);
                ASSERT_TRUE(SameRows(expected, row))
                    << form.name << (keyed ? " keyed, " : ", ") << c.Describe();
                ++compared;
            }
        }
    }
    if (compared == 0) GTEST_SKIP() << "no vector form runs on this processor";
}

// The saturation points of the clamp and the keyed composite, every form.
TEST(PaletteRowPasses, VectorFormsMatchAtTheClampEdges) {
    std::vector<uint32_t> palette(256);
    for (uint32_t i = 0; i < 256; ++i) palette[i] = 0x01000000u * i + i;
    const int32_t sums[] = {-32769, -32768, -256, -1, 0, 1, 254, 255, 256, 32767, 32768, 65535};
    const int32_t width = 150;  // two of the widest steps and a tail
    for (const Form& form : VectorForms()) {
        if (!Runs(form)) continue;
        for (int32_t s : sums) {
            Row start;
            start.noise.assign(width, 0);
            start.source.assign(width, 0);
            start.destination.assign(width, kGuard);
            start.background.assign(width, 0xAA123456u);
            for (int32_t j = 0; j < width; ++j) {
                start.noise[j] = s - j;  // index 0 from the source, offset 0
                start.background[j] = j % 3 ? 0xAA123456u : 0x00654321u;
            }
            const Case c{0, width, 0, 0, 0, 0x123456};
            for (bool keyed : {false, true}) {
                Row expected = start, row = start;
                PaletteRowPass reference = Describe(expected, 0, c, palette.data());
                PaletteRowPass pass = Describe(row, 0, c, palette.data());
                (keyed ? MapNoiseRowKeyedShifted : MapNoiseRowShifted)(reference);
                (keyed ? form.keyed : form.plain)(pass);
                ASSERT_TRUE(SameRows(expected, row)) << form.name << " sum " << s;
            }
        }
    }
}

}  // namespace
}  // namespace glint

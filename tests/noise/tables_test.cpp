// The constant tables: smoothstep fade weights and the lattice hash permutation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "noise/noise.h"

namespace glint {
namespace {

TEST(FadeTable, EveryEntryFollowsTheCurve) {
    // With a 64-bit i the whole product is formed before the division truncates it, as for entry
    // 128: 128 * 128 * 256 / 128 = 32768.
    for (uint64_t i = 0; i < 256; ++i)
        EXPECT_EQ(FadeTable[i], i * i * (384 - i) / 128) << "entry " << i;
}

struct FadeRow {
    int i;
    uint32_t weight;
};

// Fixed numbers catch a mistake made alike in the table and the formula. Entry 3 shows the
// truncation: 9 * 381 / 128 = 26.79, stored as 26.
TEST(FadeTable, KnownRows) {
    for (const FadeRow& r : {FadeRow{0, 0}, FadeRow{1, 2}, FadeRow{2, 11}, FadeRow{3, 26},
                             FadeRow{4, 47}, FadeRow{8, 188}, FadeRow{16, 736}, FadeRow{64, 10240},
                             FadeRow{128, 32768}, FadeRow{192, 55296}, FadeRow{240, 64800},
                             FadeRow{252, 65488}, FadeRow{254, 65524}, FadeRow{255, 65533}})
        EXPECT_EQ(FadeTable[r.i], r.weight) << "entry " << r.i;
}

// The largest weight is 65533, so w and 0xFFFF - w never meet a zero complement,
// and mirrored entries sum to 65536 on multiples of 8, 65535 elsewhere.
TEST(FadeTable, SymmetryAndLargestWeight) {
    EXPECT_EQ(*std::max_element(FadeTable, FadeTable + 256), 65533u);
    // Starts at 1 because the mirror of entry 0 would be entry 256, past the end. Both terms are
    // exact for multiples of 8 (188 + 65348 = 65536 at i = 8); elsewhere truncation loses 1 in
    // total, as in 2 + 65533.
    for (int i = 1; i < 256; ++i)
        EXPECT_EQ(FadeTable[i] + FadeTable[256 - i], i % 8 == 0 ? 65536u : 65535u) << "entry " << i;
}

TEST(PermutationTable, HoldsEachByteOnceAndNoneAtItsOwnIndex) {
    // Sorting a copy proves the permutation, since it must then read 0 to 255, while the
    // fixed-point check below needs the table's own order.
    std::vector<uint32_t> sorted(PermutationTable, PermutationTable + 256);
    std::sort(sorted.begin(), sorted.end());
    for (uint32_t i = 0; i < 256; ++i) {
        EXPECT_EQ(sorted[i], i);
        EXPECT_NE(PermutationTable[i], i) << "fixed point at " << i;
    }
}

struct PermutationRow {
    // Index of the first of 16 consecutive entries; values[k] belongs to entry start + k.
    int start;
    uint32_t values[16];
};

TEST(PermutationTable, KnownRows) {
    const PermutationRow rows[] = {
        {0, {225, 155, 210, 108, 175, 199, 221, 144, 203, 116, 70, 213, 69, 158, 33, 252}},
        {112, {53, 131, 84, 57, 220, 197, 58, 50, 208, 11, 241, 28, 3, 192, 62, 202}},
        {240, {137, 214, 145, 93, 92, 100, 245, 0, 216, 186, 60, 83, 105, 97, 204, 52}},
    };
    for (const PermutationRow& r : rows)
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(PermutationTable[r.start + k], r.values[k]) << "entry " << r.start + k;
}

}  // namespace
}  // namespace glint

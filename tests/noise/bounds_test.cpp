// Whatever their inputs, the accumulations read only the tables and lattice entries
// 0..255 and write only row[first .. end - 1]. The lattice here is a heap block of
// exactly 256 entries and each row a heap block of exactly the range plus guard
// entries, so that AddressSanitizer reports any access past them and the guards
// show stray writes inside them.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "noise/noise.h"
#include "tests/noise/noise_test_support.h"

namespace glint {
namespace {

using test::RowInputs;
using test::Variant;

constexpr int kReadEntries = 256;

class ShortLattice {
  public:
    explicit ShortLattice(std::mt19937& gen) : entries_(new uint32_t[kReadEntries]) {
        for (int k = 0; k < kReadEntries; ++k) entries_[k] = static_cast<uint32_t>(gen());
        std::memcpy(copy_, entries_.get(), sizeof copy_);
    }
    // Only entries 0..255 exist behind this pointer.
    const NoiseLattice* Get() const {
        return reinterpret_cast<const NoiseLattice*>(entries_.get());
    }
    bool Unchanged() const { return std::memcmp(copy_, entries_.get(), sizeof copy_) == 0; }

  private:
    std::unique_ptr<uint32_t[]> entries_;
    uint32_t copy_[kReadEntries];
};

// With guards 0 the block is exactly the range, so that AddressSanitizer reports
// any access outside it, even one that leaves a value unchanged.
class GuardedRow {
  public:
    static constexpr int32_t kPattern = 0x13579BDF;

    GuardedRow(int32_t first, int32_t end, size_t guards = 8)
        : first_(first),
          guards_(guards),
          columns_(end > first ? static_cast<size_t>(int64_t{end} - first) : 0),
          storage_(new int32_t[columns_ + 2 * guards_]) {
        for (size_t i = 0; i < columns_ + 2 * guards_; ++i) storage_[i] = Pattern(i);
    }

    // row[first] is the first entry after the leading guard.
    int32_t* Row() const {
        const uintptr_t start = reinterpret_cast<uintptr_t>(storage_.get() + guards_);
        return reinterpret_cast<int32_t*>(
            start - static_cast<uintptr_t>(static_cast<intptr_t>(first_)) * sizeof(int32_t));
    }

    bool GuardsIntact() const {
        for (size_t i = 0; i < guards_; ++i) {
            const size_t tail = columns_ + guards_ + i;
            if (storage_[i] != Pattern(i) || storage_[tail] != Pattern(tail)) return false;
        }
        return true;
    }

    bool RangeUnchanged() const {
        for (size_t i = guards_; i < columns_ + guards_; ++i)
            if (storage_[i] != Pattern(i)) return false;
        return true;
    }

    // The range's entries minus their starting pattern.
    std::vector<int32_t> Added() const {
        std::vector<int32_t> added(columns_);
        for (size_t i = 0; i < columns_; ++i)
            added[i] = static_cast<int32_t>(static_cast<uint32_t>(storage_[guards_ + i]) -
                                            static_cast<uint32_t>(Pattern(guards_ + i)));
        return added;
    }

  private:
    static int32_t Pattern(size_t i) { return kPattern + static_cast<int32_t>(i); }

    int32_t first_;
    size_t guards_;
    size_t columns_;
    std::unique_ptr<int32_t[]> storage_;
};

RowInputs RandomBadInputs(std::mt19937& gen) {
    RowInputs in;
    in.x0 = gen();
    in.dx = test::RandomStep(gen);
    in.y0 = static_cast<int32_t>(gen());
    in.z0 = gen();
    in.octaves = static_cast<int32_t>(gen() % 75) - 4;            // -4 .. 70
    const int32_t length = static_cast<int32_t>(gen() % 57) - 8;  // -8 .. 48
    switch (gen() % 8) {
        case 0:
            in.first = INT_MIN + static_cast<int32_t>(gen() % 16);
            break;
        case 1:
            in.first = INT_MAX - 48 - static_cast<int32_t>(gen() % 16);
            break;
        default:
            in.first = static_cast<int32_t>(gen() % 4001) - 2000;
            break;
    }
    const int64_t end = int64_t{in.first} + length;
    in.end = static_cast<int32_t>(end < INT_MIN ? INT_MIN : end);
    return in;
}

TEST(Bounds, AnyInputsStayInsideTheirBuffers) {
    for (const Variant& v : test::AllVariants()) {
        std::mt19937 gen(555);
        for (int block = 0; block < 15; ++block) {
            // any contents, also values no fill produces
            const ShortLattice lattice(gen);
            for (int i = 0; i < 100; ++i) {
                const RowInputs in = RandomBadInputs(gen);
                GuardedRow exact(in.first, in.end, 0);
                v.Add(lattice.Get(), exact.Row(), in);
                GuardedRow row(in.first, in.end);
                v.Add(lattice.Get(), row.Row(), in);
                ASSERT_TRUE(row.GuardsIntact()) << v.Name() << " " << test::Describe(in);
                if (in.octaves <= 0) {
                    ASSERT_TRUE(row.RangeUnchanged()) << v.Name() << " " << test::Describe(in);
                }
                ASSERT_EQ(exact.Added(), row.Added()) << v.Name() << " " << test::Describe(in);
            }
            ASSERT_TRUE(lattice.Unchanged()) << v.Name();
        }
    }
}

// A step above one cell is outside the contract; every kernel takes it as one
// cell, so the fade index never leaves the table (AddressSanitizer watches it).
TEST(Bounds, StepsAboveOneCellActAsOneCell) {
    std::mt19937 gen(8191);
    for (const Variant& v : test::AllVariants()) {
        const ShortLattice lattice(gen);
        for (uint32_t dx : {0x10001u, 0x18000u, 0x20000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
            RowInputs in = RandomBadInputs(gen);
            in.first = 0;
            in.end = 40;
            in.octaves = 1 + static_cast<int32_t>(gen() % 20);
            in.dx = dx;
            GuardedRow wide(in.first, in.end, 0);
            v.Add(lattice.Get(), wide.Row(), in);
            in.dx = 0x10000;
            GuardedRow one(in.first, in.end, 0);
            v.Add(lattice.Get(), one.Row(), in);
            ASSERT_EQ(wide.Added(), one.Added()) << v.Name() << " dx " << dx;
        }
    }
}

struct EmptyCase {
    int32_t octaves, first, end;
};

TEST(Bounds, NoOctavesOrNoColumnsLeaveTheRowUnchanged) {
    const EmptyCase cases[] = {
        {0, 0, 8},
        {-1, 0, 8},
        {INT_MIN, 0, 8},
        {3, 5, 5},
        {3, 6, 5},
        {3, 0, INT_MIN},
        {3, INT_MAX, INT_MIN},
        {40, -3, -3},
        {1, INT_MAX, INT_MAX},
        {1, -4, -9},
    };
    std::mt19937 gen(31);
    for (const Variant& v : test::AllVariants()) {
        const ShortLattice lattice(gen);
        for (const EmptyCase& c : cases) {
            RowInputs in{static_cast<uint32_t>(gen()),
                         0x4000,
                         static_cast<int32_t>(gen()),
                         static_cast<uint32_t>(gen()),
                         c.octaves,
                         c.first,
                         c.end};
            GuardedRow exact(c.first, c.end, 0);
            v.Add(lattice.Get(), exact.Row(), in);
            GuardedRow row(c.first, c.end);
            v.Add(lattice.Get(), row.Row(), in);
            EXPECT_TRUE(row.GuardsIntact() && row.RangeUnchanged())
                << v.Name() << " " << test::Describe(in);
        }
    }
}

// Column numbers only place the results: negative ones and ranges at either end of
// the 32-bit range add the same values as the same row numbered from 0.
struct RangeCase {
    int32_t first, end;
};

TEST(Bounds, ColumnNumbersOnlyPlaceTheResults) {
    const RangeCase cases[] = {
        {-5, 5}, {-20, -5}, {INT_MIN, INT_MIN + 10}, {INT_MAX - 10, INT_MAX}, {-1, 0},
    };
    std::mt19937 gen(37);
    for (const Variant& v : test::AllVariants()) {
        const NoiseLattice lattice = test::RandomLattice(gen(), v.LatticeMask());
        for (const RangeCase& c : cases) {
            RowInputs in{static_cast<uint32_t>(gen()),
                         0x10000u >> (gen() % 5),
                         static_cast<int32_t>(gen()),
                         static_cast<uint32_t>(gen()),
                         4,
                         c.first,
                         c.end};
            GuardedRow row(c.first, c.end);
            v.Add(&lattice, row.Row(), in);
            ASSERT_TRUE(row.GuardsIntact()) << v.Name() << " " << test::Describe(in);
            RowInputs fromZero = in;
            fromZero.first = 0;
            fromZero.end = c.end - c.first;
            EXPECT_EQ(row.Added(), v.Run(lattice, fromZero))
                << v.Name() << " " << test::Describe(in);
        }
    }
}

}  // namespace
}  // namespace glint

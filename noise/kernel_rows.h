// A table of something each kernel may have (its accumulation, palette passes,
// displacement sweep), looked up by the kernel's index. Built at compile time from
// the tables the kernel files export; a kernel without a row of its own takes the
// table's fallback (the plain or scalar form, which gives the same bits).
#pragma once

#include "noise/instruction_sets.h"

namespace glint {

template <class T>
class KernelRows {
  public:
    constexpr explicit KernelRows(const T& fallback) : fallback_(&fallback), rows_{} {}
    constexpr KernelRows& Set(PackedKernel kernel, const T& row) {
        rows_[KernelIndex(kernel)] = &row;
        return *this;
    }
    const T& For(PackedKernel kernel) const {
        const int i = KernelIndex(kernel);
        const T* row = i >= 0 && i < kPackedKernelCount ? rows_[i] : nullptr;
        return row ? *row : *fallback_;
    }
    // Whether the kernel has a row of its own.
    constexpr bool Has(PackedKernel kernel) const { return rows_[KernelIndex(kernel)] != nullptr; }

  private:
    const T* fallback_;
    const T* rows_[kPackedKernelCount];
};

}  // namespace glint

// Helpers shared by the noise engine's tests: row inputs, the implementations
// under test (scalar, each packed kernel, the dispatched packed entry point) and
// lattice builders. Every packed call is followed by ClearPackedState() before the
// caller can reach floating-point code (gtest printing).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "noise/noise.h"
#include "noise/packed_kernels.h"

namespace glint::test {

struct RowInputs {
    uint32_t x0 = 0;
    uint32_t dx = 0;
    int32_t y0 = 0;
    uint32_t z0 = 0;
    int32_t octaves = 1;
    int32_t first = 0;
    int32_t end = 1;

    int32_t Columns() const { return end > first ? end - first : 0; }
};

inline std::string Hex(uint32_t v) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) s += digits[(v >> shift) & 15];
    return s;
}

inline std::string Describe(const RowInputs& in) {
    return "x0=" + Hex(in.x0) + " dx=" + Hex(in.dx) + " y0=" + Hex(static_cast<uint32_t>(in.y0)) +
           " z0=" + Hex(in.z0) + " octaves=" + std::to_string(in.octaves) +
           " first=" + std::to_string(in.first) + " end=" + std::to_string(in.end);
}

constexpr PackedNoiseForm kAllForms[] = {PackedNoiseForm::QuarterScale, PackedNoiseForm::HalfScale,
                                         PackedNoiseForm::HalfScaleSignedY};

inline const char* FormName(PackedNoiseForm form) {
    switch (form) {
        case PackedNoiseForm::QuarterScale:
            return "QuarterScale";
        case PackedNoiseForm::HalfScale:
            return "HalfScale";
        case PackedNoiseForm::HalfScaleSignedY:
            return "HalfScaleSignedY";
    }
    return "?";
}

// Asked once: a processor query may cost microseconds under a hypervisor.
inline const std::vector<PackedKernel>& SupportedKernels() {
    static const std::vector<PackedKernel> kernels = [] {
        std::vector<PackedKernel> supported;
        for (PackedKernel k : kAllPackedKernels)
            if (PackedKernelSupported(k)) supported.push_back(k);
        return supported;
    }();
    return kernels;
}

// Adds into an existing row (pointer to column 0 of the row's own numbering).
inline void AddScalar(const NoiseLattice* lattice, int32_t* row, const RowInputs& in) {
    AccumulateNoiseRow(lattice, row, in.x0, in.dx, in.y0, in.z0, in.octaves, in.first, in.end);
}
inline void AddKernel(PackedKernel kernel, const NoiseLattice* lattice, int32_t* row,
                      const RowInputs& in, PackedNoiseForm form) {
    PackedKernelFunction(kernel)(lattice, row, in.x0, in.dx, in.y0, in.z0, in.octaves, in.first,
                                 in.end, form);
    ClearPackedState();
}
inline void AddDispatched(const NoiseLattice* lattice, int32_t* row, const RowInputs& in,
                          PackedNoiseForm form) {
    AccumulateNoiseRowPacked(lattice, row, in.x0, in.dx, in.y0, in.z0, in.octaves, in.first, in.end,
                             form);
    ClearPackedState();
}

// Through a column plan laid out for the row alone, on the active kernel. One plan
// serves the whole program, as one serves every frame of an effect.
inline void AddPlanned(const NoiseLattice* lattice, int32_t* row, const RowInputs& in,
                       PackedNoiseForm form) {
    static NoiseColumnPlan plan;
    if (!ReserveNoiseColumnPlan(plan, static_cast<uint32_t>(in.Columns()))) std::abort();
    PlanNoiseColumns(plan, lattice, in.x0, in.dx, in.octaves, in.first, in.end);
    const PackedStateScope packed;
    AccumulateNoiseRowPacked(packed, plan, row, in.y0, in.z0, form);
}

// The same on a given kernel; the active one is restored afterwards.
inline void AddPlannedOn(PackedKernel kernel, const NoiseLattice* lattice, int32_t* row,
                         const RowInputs& in, PackedNoiseForm form) {
    const PackedKernel active = ActivePackedKernel();
    ForcePackedKernel(kernel);
    AddPlanned(lattice, row, in, form);
    ForcePackedKernel(active);
}

// One implementation of the row accumulation as a test sees it.
struct Variant {
    enum Kind { Scalar, Kernel, Dispatched, Planned, DispatchedPlanned } kind = Scalar;
    PackedKernel kernel = PackedKernel::Plain;
    PackedNoiseForm form = PackedNoiseForm::QuarterScale;

    bool Packed() const { return kind != Scalar; }
    // The lattice form the implementation reads: 0xFFFF or 0x7FFF.
    uint32_t LatticeMask() const { return Packed() ? 0x7FFF : 0xFFFF; }
    // Whether y is halved as a signed number between levels.
    bool SignedY() const { return !Packed() || form == PackedNoiseForm::HalfScaleSignedY; }

    std::string Name() const {
        switch (kind) {
            case Scalar:
                return "scalar";
            case Kernel:
                return std::string(PackedKernelName(kernel)) + "/" + FormName(form);
            case Dispatched:
                return std::string("dispatched/") + FormName(form);
            case Planned:
                return std::string("planned ") + PackedKernelName(kernel) + "/" + FormName(form);
            case DispatchedPlanned:
                return std::string("dispatched planned/") + FormName(form);
        }
        return "?";
    }

    // Adds into row, which points at column 0.
    void Add(const NoiseLattice* lattice, int32_t* row, const RowInputs& in) const {
        switch (kind) {
            case Scalar:
                AddScalar(lattice, row, in);
                break;
            case Kernel:
                AddKernel(kernel, lattice, row, in, form);
                break;
            case Dispatched:
                AddDispatched(lattice, row, in, form);
                break;
            case Planned:
                AddPlannedOn(kernel, lattice, row, in, form);
                break;
            case DispatchedPlanned:
                AddPlanned(lattice, row, in, form);
                break;
        }
    }

    // The entries first .. end - 1 from a zeroed row; entry i is column first + i.
    std::vector<int32_t> Run(const NoiseLattice& lattice, const RowInputs& in) const {
        std::vector<int32_t> row(static_cast<size_t>(in.Columns()) + 1, 0);
        Add(&lattice, row.data() - in.first, in);
        row.pop_back();  // keeps data() valid for an empty range
        return row;
    }

    // y0 halved k times the way this implementation halves it.
    int32_t HalveY(int32_t y0, int k) const {
        for (int i = 0; i < k; ++i)
            y0 = SignedY() ? y0 >> 1 : static_cast<int32_t>(static_cast<uint32_t>(y0) >> 1);
        return y0;
    }
};

inline Variant ScalarVariant() {
    return Variant{};
}
inline Variant KernelVariant(PackedKernel k, PackedNoiseForm f) {
    return Variant{Variant::Kernel, k, f};
}
inline Variant DispatchedVariant(PackedNoiseForm f) {
    return Variant{Variant::Dispatched, PackedKernel::Plain, f};
}
inline Variant PlannedVariant(PackedKernel k, PackedNoiseForm f) {
    return Variant{Variant::Planned, k, f};
}
inline Variant DispatchedPlannedVariant(PackedNoiseForm f) {
    return Variant{Variant::DispatchedPlanned, PackedKernel::Plain, f};
}

// Every packed implementation this processor runs, in every form: each kernel on
// its own and through a column plan, and both entry points on the active kernel.
inline std::vector<Variant> PackedVariants() {
    std::vector<Variant> variants;
    for (PackedNoiseForm form : kAllForms) {
        for (PackedKernel k : SupportedKernels()) {
            variants.push_back(KernelVariant(k, form));
            variants.push_back(PlannedVariant(k, form));
        }
        variants.push_back(DispatchedVariant(form));
        variants.push_back(DispatchedPlannedVariant(form));
    }
    return variants;
}

inline std::vector<Variant> AllVariants() {
    std::vector<Variant> variants{ScalarVariant()};
    for (const Variant& v : PackedVariants()) variants.push_back(v);
    return variants;
}

inline NoiseLattice ConstantLattice(uint32_t value) {
    NoiseLattice lattice;
    for (uint32_t& e : lattice.entry) e = value;
    return lattice;
}

// Entries drawn from a fixed-seed generator and masked.
inline NoiseLattice RandomLattice(uint32_t seed, uint32_t mask) {
    std::mt19937 gen(seed);
    NoiseLattice lattice;
    for (uint32_t& e : lattice.entry) e = static_cast<uint32_t>(gen()) & mask;
    return lattice;
}

// Random inputs: coordinates over the whole 32-bit range, steps weighted towards
// the renderers' 0x10000 >> s and the extremes 0 and 0x10000.
inline uint32_t RandomStep(std::mt19937& gen) {
    switch (gen() % 4) {
        case 0:
            return 0x10000u >> (gen() % 17);
        case 1:
            return (gen() % 2) ? 0x10000u : 0u;
        default:
            return static_cast<uint32_t>(gen() % 0x10001);
    }
}

}  // namespace glint::test

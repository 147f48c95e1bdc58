// The steps that the two effect harnesses share: one input's run over an effect
// object made outside a host, the reference-counting and query operations, the
// operation that makes an allocation of the next one fail, the rectangle getter,
// and the model's count of the allocations that an operation makes.
#pragma once

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "fuzz/fuzz_support.h"
#include "glintfx.h"
#include "noise/packed_kernels.h"
#include "tests/support/counting_unknown.h"

namespace glint::fuzz {

// The allocations of the current operation, as the model predicts them, and which
// of them is to fail. Part of each harness's model.
struct ModelAllocations {
    uint32_t allocations = 0;
    uint32_t failAt = 0;

    // The next allocation of the current operation, of `bytes`: whether it succeeds.
    // No array of more than PTRDIFF_MAX bytes is asked for (a 32-bit target from
    // 2 GiB on). Allocations the model does not name (the column plans) come after
    // the ones it names and fail silently.
    bool Allocate(uint64_t bytes) {
        if (bytes > static_cast<uint64_t>(PTRDIFF_MAX)) return false;
        return ++allocations != failAt && bytes <= kAllocationCap;
    }
};

// The base of a harness's run: Run derives from EffectRun<Run, Effect, Interface>
// and provides Step(uint32_t plan) and CheckState().
template <class Run, class Effect, class Interface>
class EffectRun {
  public:
    EffectRun(Decoder& in, Effect* fx, test::CountingUnknown* outer)
        : in_(in), fx_(fx), refs_{fx, outer} {}

    void ReleaseAll() { fuzz::ReleaseAll(refs_); }

  protected:
    Interface* I() const { return fx_; }

    // A library call with the gate armed; `mayAllocate` false checks that it did not.
    template <class F>
    HRESULT Call(bool mayAllocate, const char* name, F&& call) {
        return ArmedLibraryCall(mayAllocate, name, std::forward<F>(call));
    }

    // Starts an operation; `plan` > 0 makes the plan-th allocation of its call fail.
    void BeginStep(ModelAllocations& model, uint32_t plan) {
        model.allocations = 0;
        model.failAt = plan;
        AllocationGate::CancelFailure();
        if (plan) AllocationGate::FailInNextCall(plan);
    }

    // Operations 0, 1 and 2 of both interfaces: QueryInterface, AddRef, Release.
    void ReferenceStep(int32_t op) {
        if (op == 0) {
            QueryThroughEffect(in_, refs_);
        } else if (op == 1) {
            Trace("fx->AddRef()\n");
            const ULONG c = Call(false, "AddRef", [&] { return HRESULT(I()->AddRef()); });
            ++refs_.references;
            GLINTFX_FUZZ_CHECK(c == static_cast<ULONG>(refs_.references), "AddRef returned %u",
                               unsigned(c));
        } else if (refs_.references > 1) {  // the last one ends the run
            Trace("fx->Release()\n");
            const ULONG c = Call(false, "Release", [&] { return HRESULT(I()->Release()); });
            --refs_.references;
            GLINTFX_FUZZ_CHECK(c == static_cast<ULONG>(refs_.references), "Release returned %u",
                               unsigned(c));
        }
    }

    // The operation that makes the n-th allocation of the operation that follows fail.
    void FailInNextStep() {
        const uint32_t n = static_cast<uint32_t>(in_.InRange(1, 3));
        Trace("FailAllocationInNextCall(%u);\n", n);
        if (in_.More()) static_cast<Run*>(this)->Step(n);
        AllocationGate::CancelFailure();
    }

    void GetRect(const GlintRect& expected) {
        const bool withOut = in_.Byte() < 224;
        GlintRect r{-7, -7, -7, -7};
        Trace("fx->GetRect(%s)\n", withOut ? "&rect" : "nullptr");
        const HRESULT s =
            Call(false, "GetRect", [&] { return I()->GetRect(withOut ? &r : nullptr); });
        ExpectStatus("GetRect", s, withOut ? S_OK : E_INVALIDARG);
        if (withOut)
            GLINTFX_FUZZ_CHECK(r.left == expected.left && r.top == expected.top &&
                                   r.right == expected.right && r.bottom == expected.bottom,
                               "rect {%d, %d, %d, %d}, expected {%d, %d, %d, %d}", r.left, r.top,
                               r.right, r.bottom, expected.left, expected.top, expected.right,
                               expected.bottom);
    }

    Decoder& in_;
    Effect* fx_;
    EffectReferences refs_;
};

// One fuzz input through a harness: which kernel stands behind the packed
// accumulation, then up to maxOperations operations on one effect made on a
// counting controlling unknown, then every reference released and the object
// freed (LeakSanitizer reports anything left).
template <class Run, class Effect>
int RunEffectInput(const uint8_t* data, size_t size, int maxOperations) {
    Decoder in(data, size);
    ChoosePackedPath(in.Byte());
    AllocationGate::CancelFailure();

    test::CountingUnknown outer;
    auto* fx = new (std::nothrow) Effect(&outer);
    if (!fx || !fx->Constructed()) Fail("no memory for the effect");
    {
        Run run(in, fx, &outer);
        for (int i = 0; i < maxOperations && in.More(); ++i) run.Step();
        AllocationGate::CancelFailure();
        run.ReleaseAll();
    }
    delete fx;  // made outside a host: ours to free
    GLINTFX_FUZZ_CHECK(outer.count == 0, "the controlling unknown holds %ld references",
                       outer.count);
    ForcePackedArithmetic(-1);
    EnableColumnPlans(true);
    return 0;
}

}  // namespace glint::fuzz

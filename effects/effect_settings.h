// What both effects decide alike: which effect types exist and what each allows,
// the flag word from which each effect chooses its renderers, and how a byte
// pitch steps from one pixel row to the next.
#pragma once

#include <cstddef>
#include <cstdint>

namespace glint {

// The four effect types that Initialize accepts. Types 1 and 2 allow one octave
// only (and no keyed noise renderer); 17 and 18 any number of octaves.
constexpr bool IsEffectType(int32_t type) {
    return type == 1 || type == 2 || type == 17 || type == 18;
}
constexpr bool AllowsManyOctaves(int32_t type) {
    return type == 17 || type == 18;
}

// Bits of the word that both effects choose their renderers from. Each effect
// type has its own bit, named for what the type allows; the displacement effect
// never sets kFlagTransparent.
enum RendererFlag : uint32_t {
    kFlagPackedArithmetic = 0x001,
    kFlagOneOctaveType1 = 0x002,
    kFlagManyOctavesType17 = 0x004,
    kFlagOneOctaveType2 = 0x008,
    kFlagManyOctavesType18 = 0x010,
    kFlagOutputDepth32 = 0x100,
    kFlagTransparent = 0x200,
};

constexpr uint32_t RendererFlags(int32_t usePackedArithmetic, int32_t effectType,
                                 int32_t outputDepth, int32_t transparencyMode) {
    uint32_t flags = 0;
    if (usePackedArithmetic) flags |= kFlagPackedArithmetic;
    if (effectType == 1) flags |= kFlagOneOctaveType1;
    if (effectType == 17) flags |= kFlagManyOctavesType17;
    if (effectType == 2) flags |= kFlagOneOctaveType2;
    if (effectType == 18) flags |= kFlagManyOctavesType18;
    if (outputDepth == 32) flags |= kFlagOutputDepth32;
    if (transparencyMode == 1) flags |= kFlagTransparent;
    return flags;
}

// One row of a renderer selection table: the exact flag word and its renderer.
template <class Renderer>
struct RendererRow {
    uint32_t flags;
    Renderer renderer;
};

// The renderer of the row whose word is `flags`; null when none is.
template <class Renderer, size_t kRows>
Renderer SelectRenderer(const RendererRow<Renderer> (&rows)[kRows], uint32_t flags) {
    for (const RendererRow<Renderer>& row : rows)
        if (row.flags == flags) return row.renderer;
    return nullptr;
}

// Pixels of 32 bits from one row to the next for a signed byte pitch: pitch / 4
// rounded down, also for a negative (bottom-up) pitch. An arithmetic shift, so no
// pitch, INT32_MIN included, is ever negated.
constexpr ptrdiff_t PixelsPerRow(int32_t pitch) {
    return static_cast<ptrdiff_t>(pitch >> 2);
}

}  // namespace glint

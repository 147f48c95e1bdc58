// The displacement column pass in steps, the reference of the sweeps: each
// field's row of accumulated sums is turned in place into clamped source
// coordinates (columns from U, rows from V), the moved pixels are loaded from the
// source and stored, and the fields' rows are cleared. What the renderers did
// before the sweep did it all in one pass over the row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "effects/displacement/displacement_row_pass.h"

namespace glint::test {

template <bool kShifted>
inline void Columns(const DisplacementRowPass& p) {
    int32_t* const row = p.uRow;
    const int32_t right = p.uRightShift, left = p.uLeftShift, last = p.lastColumn;
    const uint32_t offset = p.uOffset;
    const int32_t first = p.first, end = p.end;
    for (int32_t j = first; j < end; ++j) {
        const uint32_t scaled =
            kShifted ? ScaleDisplacement(row[j], right, left) : ScaleDisplacement(row[j], right);
        row[j] =
            ClampCoordinate(static_cast<int32_t>(scaled + offset + static_cast<uint32_t>(j)), last);
    }
}

template <bool kShifted>
inline void Rows(const DisplacementRowPass& p) {
    int32_t* const row = p.vRow;
    const int32_t right = p.vRightShift, left = p.vLeftShift, last = p.lastRow;
    const uint32_t offset = p.vOffset + static_cast<uint32_t>(p.row);
    const int32_t first = p.first, end = p.end;
    for (int32_t j = first; j < end; ++j) {
        const uint32_t scaled =
            kShifted ? ScaleDisplacement(row[j], right, left) : ScaleDisplacement(row[j], right);
        row[j] = ClampCoordinate(static_cast<int32_t>(scaled + offset), last);
    }
}

template <bool kUOn, bool kVOn>
inline void Load(const DisplacementRowPass& p) {
    const int32_t* const uRow = p.uRow;
    const int32_t* const vRow = p.vRow;
    uint32_t* const out = p.destination;
    const uint32_t* const source = p.source;
    const ptrdiff_t stride = p.sourceStride;
    const int32_t lastColumn = p.lastColumn;
    const uint32_t* const sourceRow =
        source + static_cast<ptrdiff_t>(ClampCoordinate(p.row, p.lastRow)) * stride;
    const int32_t first = p.first, end = p.end;
    for (int32_t j = first; j < end; ++j) {
        const int32_t sx = kUOn ? uRow[j] : ClampCoordinate(j, lastColumn);
        out[j] = kVOn ? source[static_cast<ptrdiff_t>(vRow[j]) * stride + sx] : sourceRow[sx];
    }
}

// Coordinates: uRow[j] = clamp(scaled + uOffset + j, lastColumn), and
// vRow[j] = clamp(scaled + vOffset + row, lastRow), sums wrapping modulo 2^32;
// each in a form without and one with a left shift.
inline void SourceColumns(const DisplacementRowPass& pass) {
    Columns<false>(pass);
}
inline void SourceColumnsShifted(const DisplacementRowPass& pass) {
    Columns<true>(pass);
}
inline void SourceRows(const DisplacementRowPass& pass) {
    Rows<false>(pass);
}
inline void SourceRowsShifted(const DisplacementRowPass& pass) {
    Rows<true>(pass);
}

// Moved-pixel loads, by which fields are on: the pixel at (column, row) of the
// source goes to column j, the column being uRow[j] (U on) or clamp(j), the row
// vRow[j] (V on) or clamp(row).
inline void LoadMovedPixels(const DisplacementRowPass& pass) {
    Load<true, true>(pass);
}
inline void LoadColumnMovedPixels(const DisplacementRowPass& pass) {
    Load<true, false>(pass);
}
inline void LoadRowMovedPixels(const DisplacementRowPass& pass) {
    Load<false, true>(pass);
}
inline void LoadUnmovedPixels(const DisplacementRowPass& pass) {
    Load<false, false>(pass);
}

// Clear: row[first .. end - 1] = 0.
inline void ClearFieldRow(int32_t* row, int32_t first, int32_t end) {
    std::memset(row + first, 0, static_cast<size_t>(end - first) * sizeof(int32_t));
}

// The steps in the renderer's former order: coordinates of the fields that are
// on, the load, then the clears.
inline void DisplaceRowInSteps(DisplacementRowPass pass, bool uOn, bool vOn) {
    if (uOn) (pass.uLeftShift ? SourceColumnsShifted : SourceColumns)(pass);
    if (vOn) (pass.vLeftShift ? SourceRowsShifted : SourceRows)(pass);
    if (uOn && vOn) LoadMovedPixels(pass);
    if (uOn && !vOn) LoadColumnMovedPixels(pass);
    if (!uOn && vOn) LoadRowMovedPixels(pass);
    if (!uOn && !vOn) LoadUnmovedPixels(pass);
    if (uOn) ClearFieldRow(pass.uRow, pass.first, pass.end);
    if (vOn) ClearFieldRow(pass.vRow, pass.first, pass.end);
}

}  // namespace glint::test

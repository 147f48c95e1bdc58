/*
 * Counts the distinct colours of a true-colour picture, keeps them exactly when there are at most
 * 256 and reduces them by median cut otherwise. Both paths end in ToLightnessRamp, which sorts the
 * used colours by Lightness, spreads them over the index range and rewrites the pixels to match.
 * Inputs stay unchanged, and each step hands a new image to the next. The one piece of shared
 * state is a table of linear channel values, built on first use.
 */
#include "client/ramp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <map>
#include <numeric>
#include <vector>

namespace glint::client {
namespace {

// Maps an 8-bit sRGB channel to linear light, 0 to 0 and 255 to 65535. It is built once, which
// spares Lightness a pow call in each comparison of the sort.
const std::array<uint32_t, 256>& LinearTable() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (int v = 0; v < 256; ++v) {
            double c = v / 255.0;
            double linear = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
            t[v] = static_cast<uint32_t>(std::lround(linear * 65535.0));
        }
        return t;
    }();
    return table;
}

// Mixes all four bytes, alpha included, at step/steps of the way from a to b. steps must be
// positive; step 0 returns a exactly, which keeps the real colours of a ramp intact.
uint32_t Blend(uint32_t a, uint32_t b, int step, int steps) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        int ca = static_cast<int>((a >> shift) & 0xFF), cb = static_cast<int>((b >> shift) & 0xFF);
        // Integer division truncates towards zero, so the added half takes the sign of the
        // difference to round both directions alike. From 10 to 20 at step 1 of 4: (20 + 4) / 8 =
        // 3, giving 13; from 20 to 10 it gives 17.
        int c = ca + ((cb - ca) * step * 2 + (cb >= ca ? steps : -steps)) / (2 * steps);
        out |= static_cast<uint32_t>(c) << shift;
    }
    return out;
}

struct Cell {
    uint32_t key;  // 6 bits each of red, green, blue
    uint64_t count = 0;
    uint64_t sum[4] = {0, 0, 0, 0};  // blue, green, red, alpha
    // Channel 0 is blue, 1 green and 2 red, following the key's bits from the lowest up.
    int Coordinate(int channel) const { return static_cast<int>((key >> (6 * channel)) & 63); }
};

struct Box {
    size_t begin, end;  // cells [begin, end)
    uint64_t count;
};

// Index of the widest channel of the box and its extent.
std::pair<int, int> WidestChannel(const std::vector<Cell>& cells, const Box& box) {
    // On equal extents the lower channel wins, because only a strictly larger range replaces it.
    int best = 0, bestRange = -1;
    for (int channel = 0; channel < 3; ++channel) {
        int lo = 63, hi = 0;
        for (size_t i = box.begin; i < box.end; ++i) {
            lo = std::min(lo, cells[i].Coordinate(channel));
            hi = std::max(hi, cells[i].Coordinate(channel));
        }
        if (hi - lo > bestRange) best = channel, bestRange = hi - lo;
    }
    return {best, bestRange};
}

// Works on histogram cells rather than pixels, and finally maps each pixel through its cell to a
// box number. The picture must have pixels: an empty one would leave a box with count 0 to divide
// by.
IndexedImage MedianCut(const ArgbImage& picture) {
    std::vector<int32_t> slot(1 << 18, -1);
    std::vector<Cell> cells;
    for (uint32_t p : picture.pixels) {
        // Dropping the low 2 bits of each channel puts 0xFC..0xFF into the same step, 63. Alpha is
        // not in the key, so pixels that differ only in alpha share a cell.
        uint32_t key = ((p >> 2) & 63) | ((p >> 10) & 63) << 6 | ((p >> 18) & 63) << 12;
        if (slot[key] < 0) {
            slot[key] = static_cast<int32_t>(cells.size());
            cells.push_back(Cell{key});
        }
        Cell& c = cells[static_cast<size_t>(slot[key])];
        ++c.count;
        for (int k = 0; k < 4; ++k) c.sum[k] += (p >> (8 * k)) & 0xFF;
    }
    std::vector<Box> boxes = {Box{0, cells.size(), picture.pixels.size()}};
    while (boxes.size() < 256) {
        // Split the box with the most pixels times the widest extent.
        size_t pick = boxes.size();
        uint64_t pickScore = 0;
        int pickChannel = 0;
        for (size_t b = 0; b < boxes.size(); ++b) {
            if (boxes[b].end - boxes[b].begin < 2) continue;
            auto [channel, range] = WidestChannel(cells, boxes[b]);
            uint64_t score = boxes[b].count * static_cast<uint64_t>(range + 1);
            if (range > 0 && score > pickScore) pick = b, pickScore = score, pickChannel = channel;
        }
        // No box has two cells left, so the palette ends with fewer than 256 entries.
        if (pick == boxes.size()) break;
        Box box = boxes[pick];
        // Only this box's range is reordered, so the other boxes' ranges stay valid. Breaking ties
        // by key makes the result independent of how std::sort treats equal elements.
        std::sort(cells.begin() + static_cast<ptrdiff_t>(box.begin),
                  cells.begin() + static_cast<ptrdiff_t>(box.end),
                  [pickChannel](const Cell& a, const Cell& b) {
                      int ca = a.Coordinate(pickChannel), cb = b.Coordinate(pickChannel);
                      return ca != cb ? ca < cb : a.key < b.key;
                  });
        // The first cell at which half of the box's pixels lie before it,
        // leaving at least one cell on each side.
        uint64_t before = 0;
        // With cell counts 1, 5, 2 the sum reaches 6 of 8 at the second cell, so the split falls
        // after it. With 1, 1, 6 the loop ends first and the last cell stands alone on the right.
        size_t split = box.begin + 1;
        for (size_t i = box.begin; i + 1 < box.end; ++i) {
            before += cells[i].count;
            split = i + 1;
            if (2 * before >= box.count) break;
        }
        uint64_t left = 0;
        for (size_t i = box.begin; i < split; ++i) left += cells[i].count;
        boxes[pick] = Box{box.begin, split, left};
        boxes.push_back(Box{split, box.end, box.count - left});
    }
    IndexedImage out(picture.width, picture.height);
    out.paletteEntries = static_cast<int>(boxes.size());
    for (size_t b = 0; b < boxes.size(); ++b) {
        uint64_t sum[4] = {0, 0, 0, 0};
        for (size_t i = boxes[b].begin; i < boxes[b].end; ++i) {
            for (int k = 0; k < 4; ++k) sum[k] += cells[i].sum[k];
            // From here slot holds box numbers instead of positions in cells, which the sorting
            // has made stale.
            slot[cells[i].key] = static_cast<int32_t>(b);
        }
        uint32_t colour = 0;
        for (int k = 0; k < 4; ++k) {
            // Adding half the count rounds the mean to nearest. Each split leaves a cell on both
            // sides, so count is at least 1.
            colour |= static_cast<uint32_t>((sum[k] + boxes[b].count / 2) / boxes[b].count)
                      << (8 * k);
        }
        out.palette[b] = colour;
    }
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        uint32_t p = picture.pixels[i];
        uint32_t key = ((p >> 2) & 63) | ((p >> 10) & 63) << 6 | ((p >> 18) & 63) << 12;
        out.indices[i] = static_cast<uint8_t>(slot[key]);
    }
    return out;
}

}  // namespace

uint32_t Lightness(uint32_t argb) {
    const std::array<uint32_t, 256>& linear = LinearTable();
    // The weights add up to 10000, so white gives 655350000, which fits in 32 bits.
    return 2126 * linear[(argb >> 16) & 0xFF] + 7152 * linear[(argb >> 8) & 0xFF] +
           722 * linear[argb & 0xFF];
}

IndexedImage ToLightnessRamp(const IndexedImage& picture) {
    std::array<bool, 256> used{};
    for (uint8_t i : picture.indices) used[i] = true;
    std::vector<int> order;
    for (int i = 0; i < 256; ++i) {
        if (used[i]) order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return Lightness(picture.palette[a]) < Lightness(picture.palette[b]);
    });

    IndexedImage out = picture;
    out.paletteEntries = 256;
    std::array<uint8_t, 256> renumber{};
    const int n = static_cast<int>(order.size());
    if (n == 0) return out;  // an empty picture
    std::vector<int> at(order.size());
    for (int k = 0; k < n; ++k) {
        // Three colours land on 0, 128 and 255. As n is at most 256, no two share a position, and
        // 256 colours keep one index each.
        at[k] = n == 1 ? 0 : (k * 255 + (n - 1) / 2) / (n - 1);
        renumber[order[k]] = static_cast<uint8_t>(at[k]);
    }
    for (int k = 0; k < n; ++k) {
        uint32_t colour = picture.palette[order[k]];
        // The last colour sits at 255, or at 0 when it is the only one; the bound 256 then fills
        // the whole palette with it.
        int next = k + 1 < n ? at[k + 1] : 256;
        for (int i = at[k]; i < next; ++i) {
            out.palette[i] =
                k + 1 < n ? Blend(colour, picture.palette[order[k + 1]], i - at[k], next - at[k])
                          : colour;
        }
    }
    for (uint8_t& i : out.indices) i = renumber[i];
    return out;
}

IndexedImage QuantiseToRamp(const ArgbImage& picture) {
    std::map<uint32_t, int> colours;
    for (uint32_t p : picture.pixels) {
        // Stops as soon as a 257th colour is in the map, enough to choose the path below without
        // collecting the rest.
        if (colours.size() > 256) break;
        colours.emplace(p, 0);
    }
    if (colours.size() > 256) return ToLightnessRamp(MedianCut(picture));
    IndexedImage exact(picture.width, picture.height);
    int next = 0;
    for (auto& [colour, index] : colours) {
        index = next;
        exact.palette[static_cast<size_t>(next++)] = colour;
    }
    exact.paletteEntries = next;
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        exact.indices[i] = static_cast<uint8_t>(colours[picture.pixels[i]]);
    }
    return ToLightnessRamp(exact);
}

}  // namespace glint::client

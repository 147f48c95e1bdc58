/*
 * Renders the displacement effect for one part of a picture by letting it move pixel indices
 * instead of colours. DisplacementHalo turns amplitudes and offsets into a reach, SourceBox grows
 * the part by it, and RenderPart runs the effect over an index image and copies whole pixels from
 * where the indices point. The source pixels must be laid out by the same box that RenderPart
 * receives, since the indices count within it.
 */
#include "plugins/gegl/region.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/linked.h"
#include "client/server.h"
#include "client/status.h"

namespace glint::gegl {
namespace {

// One field's reach in one direction, as Halo explains.
int Reach(int32_t amplitude, int32_t offset, int size) {
    if (amplitude <= 0) return 0;  // the field is off: positions stay, offset unused
    // The cap at 32 keeps the shift inside 64 bits; 2^32 already exceeds the limit below, so
    // larger amplitudes give the whole size too. With amplitude 3, offset -10 and size 1920 the
    // reach is 8 + 10 = 18.
    const int64_t move = int64_t{1} << std::min<int32_t>(amplitude, 32);
    const int64_t reach = move + std::llabs(int64_t{offset});
    if (reach + size >= (int64_t{1} << 31)) return size;
    return static_cast<int>(std::min<int64_t>(reach, size));
}

// A pointer to where pixel (0, 0) of an image would be, given its pixel (x, y) at
// `at`; the effect then addresses (x, y) and its neighbours inside the buffer.
uint32_t* Origin(uint32_t* at, int x, int y, int stridePixels) {
    // The origin can lie outside the buffer, where pointer arithmetic is undefined, so the step
    // back is taken on integers. For pixel (2, 1) and a stride of 10 it is 12 pixels, or 48 bytes.
    const intptr_t back = (intptr_t{y} * stridePixels + x) * static_cast<intptr_t>(sizeof *at);
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uintptr_t>(at) - back);
}

}  // namespace

namespace {
const client::SettingRow<client::DisplacementSettings>& Row(const char* name) {
    const auto* row = client::FindSetting<client::DisplacementSettings>(name);
    if (row == nullptr) std::abort();  // a property without a row: a build fault
    return *row;
}
}  // namespace

int64_t RowDefault(const char* name, size_t index) {
    int64_t values[8] = {};
    const size_t n = Row(name).get(client::DisplacementSettings{}, values);
    return index < n ? values[index] : 0;
}
int64_t RowLow(const char* name) {
    return Row(name).lo;
}
int64_t RowHigh(const char* name) {
    return Row(name).hi;
}

Halo DisplacementHalo(const client::DisplacementSettings& s, int width, int height) {
    return Halo{Reach(s.amplitude[0], s.offset[0], width),
                Reach(s.amplitude[1], s.offset[1], height)};
}

Box SourceBox(const Box& part, const Halo& halo, int width, int height) {
    // Sums are taken in 64 bits so that part and halo cannot overflow an int. A part at x 100, 40
    // wide, with a halo of 18 in a picture 150 wide spans 82 to 150, so its box is 68 wide.
    const int64_t left = std::max<int64_t>(0, int64_t{part.x} - halo.columns);
    const int64_t top = std::max<int64_t>(0, int64_t{part.y} - halo.rows);
    const int64_t right = std::min<int64_t>(width, int64_t{part.x} + part.width + halo.columns);
    const int64_t bottom = std::min<int64_t>(height, int64_t{part.y} + part.height + halo.rows);
    return Box{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
               static_cast<int>(bottom - top)};
}

std::string CheckDisplacement(const client::DisplacementSettings& s) {
    // Through the rows, so that every value meets the checks and words of the tool.
    client::DisplacementSettings checked;
    for (const client::SettingRow<client::DisplacementSettings>& row : client::DisplacementRows()) {
        int64_t values[8];
        const size_t n = row.get(s, values);
        if (n == 0) continue;  // no rectangle
        std::string failure =
            client::SetFromIntegers(checked, row.name, std::vector<int64_t>(values, values + n));
        if (!failure.empty()) return failure;
    }
    // This check sees all the values together, whereas the loop sets them row by row.
    return client::CheckSettings(checked);
}

std::string RenderPart(const client::DisplacementSettings& settings, uint32_t frame, int width,
                       int height, const Box& sourceBox, const uint8_t* source, size_t sourceStride,
                       size_t pixelBytes, const Box& part, uint8_t* out, size_t outStride) {
    if (part.width <= 0 || part.height <= 0) return "";
    if (uint64_t{static_cast<uint32_t>(sourceBox.width)} * static_cast<uint32_t>(sourceBox.height) >
        UINT32_MAX) {
        return "the part's source has more than 2^32 pixels";
    }
    client::Server server;
    client::UseLinkedServer(server);
    client::ComPtr<IDisplacementEffect> effect;
    std::string failure = server.CreateEffect(&effect);
    if (!failure.empty()) return failure;

    // The whole picture is the effect's source and output frame; the part is its
    // rectangle. Configure renders nothing without a rectangle of its own.
    client::DisplacementSettings s = settings;
    s.rect.reset();
    client::DisplacementPicture picture;
    picture.width = width;
    picture.height = height;
    failure = client::Configure(effect.get(), s, picture, width, height, nullptr);
    if (!failure.empty()) return failure;
    GlintRect rect{part.x, part.y, part.x + part.width, part.y + part.height};
    HRESULT hr = effect->SetRect(&rect);
    if (FAILED(hr)) return client::CallFailure("SetRect", hr);

    // Each pixel holds its row-major index inside sourceBox, so the indices must fit 32 bits.
    std::vector<uint32_t> positions(static_cast<size_t>(sourceBox.width) * sourceBox.height);
    for (size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<uint32_t>(i);
    std::vector<uint32_t> taken(static_cast<size_t>(part.width) * part.height);
    // Both pointers are shifted back to the picture's origin: the effect works in picture
    // coordinates while the buffers hold just the part and its source. Pitches are in bytes, four
    // per pixel.
    hr = effect->Render(frame, Origin(taken.data(), part.x, part.y, part.width), part.width * 4,
                        Origin(positions.data(), sourceBox.x, sourceBox.y, sourceBox.width),
                        sourceBox.width * 4);
    if (FAILED(hr)) return client::CallFailure("Render", hr);

    for (int y = 0; y < part.height; ++y) {
        const uint32_t* from = &taken[static_cast<size_t>(y) * part.width];
        uint8_t* to = out + y * outStride;
        for (int x = 0; x < part.width; ++x) {
            const uint32_t at = from[x];
            // Undoes the index: in a source box 68 wide, 150 is column 14 of row 2.
            const size_t sx = at % static_cast<uint32_t>(sourceBox.width);
            const size_t sy = at / static_cast<uint32_t>(sourceBox.width);
            std::memcpy(to + x * pixelBytes, source + sy * sourceStride + sx * pixelBytes,
                        pixelBytes);
        }
    }
    return "";
}

}  // namespace glint::gegl

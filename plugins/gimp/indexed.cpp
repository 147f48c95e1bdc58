/*
 * Runs the palette-noise effect over an indexed layer so that it yields new indices rather than
 * colours. The index bytes are copied out of the pixels, rendered through an identity palette,
 * limited to the colormap and written back in place.
 */
#include "plugins/gimp/indexed.h"

#include <vector>

#include "client/linked.h"
#include "client/server.h"
#include "client/status.h"

namespace glint::gimp {

std::string RenderIndices(const client::PaletteNoiseSettings& settings, uint32_t frame, int width,
                          int height, uint8_t* pixels, size_t pixelBytes, int colors) {
    if (width <= 0 || height <= 0 || colors < 1 || colors > 256 ||
        (pixelBytes != 1 && pixelBytes != 2)) {
        return "not an indexed layer of 1 to 256 colours";
    }
    std::string failure = client::CheckSettings(settings);
    if (failure.empty()) failure = client::CheckRectFits(settings.rect, width, height);
    if (!failure.empty()) return failure;

    const size_t count = static_cast<size_t>(width) * height;
    std::vector<uint8_t> indices(count);
    // Packs the indices to one byte each, leaving any alpha byte behind in pixels.
    for (size_t i = 0; i < count; ++i) indices[i] = pixels[i * pixelBytes];
    uint32_t palette[256];
    // All 256 entries are filled even for a shorter colormap, because the limit to its size comes
    // after rendering.
    for (uint32_t i = 0; i < 256; ++i) palette[i] = i;

    client::Server server;
    client::UseLinkedServer(server);
    client::ComPtr<IPaletteNoiseEffect> effect;
    failure = server.CreateEffect(&effect);
    if (!failure.empty()) return failure;
    client::PalettePicture picture;
    picture.width = width;
    picture.height = height;
    picture.indices = indices.data();
    picture.palette = palette;
    std::vector<uint32_t> out(count);
    failure = client::Configure(effect.get(), settings, picture, out.data());
    if (!failure.empty()) return failure;
    const HRESULT hr = effect->Render(frame, out.data(), width * 4, indices.data(), width);
    if (FAILED(hr)) return client::CallFailure("Render", hr);

    // Configure filled the frame outside the rectangle with the unchanged indices.
    const uint32_t last = static_cast<uint32_t>(colors - 1);
    // The pixels are first changed here, so every earlier return leaves them intact. With 16
    // colours last is 15: index 200 becomes 15 and 7 stays 7.
    for (size_t i = 0; i < count; ++i)
        pixels[i * pixelBytes] = static_cast<uint8_t>(out[i] < last ? out[i] : last);
    return "";
}

}  // namespace glint::gimp

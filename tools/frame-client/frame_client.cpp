// A plain timing client of the effect server: loads the library (glintfx.dll
// on Windows, libglintfx.so elsewhere) through the client core like any client,
// makes both effects and prints, per effect and size, the fastest of several
// repetitions of a few frames in ns per pixel, beside a bare 8 -> 32 bit lookup
// loop of the same size in the same run. Built for both targets, so that the
// i686 DLL under Wine and the native library can be compared with the same
// settings (bench/size_bench's):
//
//     frame-client [library] [repetitions]
//
// Output lines: "<effect> <width>x<height> <ns/px> lookup <ns/px>".
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/server.h"
#include "client/settings.h"

namespace {

using glint::client::ComPtr;

template <class Body>
double FastestNsPerPixel(int repetitions, int frames, size_t pixels, Body body) {
    double best = 1e30;
    uint32_t frame = 0;
    for (int r = 0; r < repetitions; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) body(frame++);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, seconds * 1e9 / (static_cast<double>(pixels) * frames));
    }
    return best;
}

#if defined(__GNUC__)
__attribute__((noinline))
#endif
void LookupFrame(uint32_t* out, const uint8_t* in, const uint32_t* palette, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i) out[i] = palette[in[i]];
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    const char* library = argc > 1 ? argv[1] : "glintfx.dll";
#else
    const char* library = argc > 1 ? argv[1] : "libglintfx.so";
#endif
    const int repetitions = argc > 2 ? std::atoi(argv[2]) : 15;
    glint::client::Server server;
    std::string failure = server.Load(library);
    ComPtr<IPaletteNoiseEffect> palette;
    ComPtr<IDisplacementEffect> displacement;
    if (failure.empty()) failure = server.CreateEffect(&palette);
    if (failure.empty()) failure = server.CreateEffect(&displacement);
    if (!failure.empty()) {
        std::fprintf(stderr, "frame-client: %s\n", failure.c_str());
        return 1;
    }
    glint::client::PaletteNoiseSettings paletteSettings;
    paletteSettings.seed = 20240501;
    paletteSettings.drift = {1, 1};
    paletteSettings.scale = {3, 3, 4};
    glint::client::DisplacementSettings displacementSettings;
    displacementSettings.seed = 20240501;
    displacementSettings.scale = {4, 4, 4, 4, 4, 4};
    displacementSettings.octaves = 4;
    const struct {
        int32_t width, height;
        int frames;
    } sizes[] = {{640, 480, 8}, {1920, 1080, 2}};
    std::vector<uint32_t> colours(256);
    for (uint32_t i = 0; i < 256; ++i) colours[i] = 0xFF000000u | i * 0x010203u;
    for (const auto& size : sizes) {
        const size_t pixels = static_cast<size_t>(size.width) * size.height;
        std::vector<uint8_t> indices(pixels);
        std::vector<uint32_t> image(pixels), out(pixels);
        for (size_t i = 0; i < pixels; ++i) {
            indices[i] = static_cast<uint8_t>(i * 7 + i / static_cast<size_t>(size.width));
            image[i] = 0x9E3779B9u * static_cast<uint32_t>(i);
        }
        glint::client::PalettePicture picture;
        picture.width = size.width;
        picture.height = size.height;
        picture.indices = indices.data();
        picture.palette = colours.data();
        failure = glint::client::Configure(palette.get(), paletteSettings, picture, out.data());
        if (failure.empty()) {
            failure = glint::client::Configure(displacement.get(), displacementSettings,
                                               {size.width, size.height, image.data()}, size.width,
                                               size.height, out.data());
        }
        if (!failure.empty()) {
            std::fprintf(stderr, "frame-client: %s\n", failure.c_str());
            return 1;
        }
        const double lookup = FastestNsPerPixel(repetitions, size.frames, pixels, [&](uint32_t) {
            LookupFrame(out.data(), indices.data(), colours.data(), pixels);
        });
        const double paletteTime =
            FastestNsPerPixel(repetitions, size.frames, pixels, [&](uint32_t f) {
                palette->Render(f, out.data(), size.width * 4, indices.data(), size.width);
            });
        const double displacementTime =
            FastestNsPerPixel(repetitions, size.frames, pixels, [&](uint32_t f) {
                displacement->Render(f, out.data(), size.width * 4, image.data(), size.width * 4);
            });
        std::printf("palette %dx%d %.3f lookup %.3f\n", size.width, size.height, paletteTime,
                    lookup);
        std::printf("displacement %dx%d %.3f lookup %.3f\n", size.width, size.height,
                    displacementTime, lookup);
    }
    return 0;
}

// A plain timing client of the effect server: loads the library (glintfx.dll
// on Windows, libglintfx.so elsewhere) through its exports like any client,
// makes both effects and prints, per effect and size, the fastest of several
// repetitions of a few frames in ns per pixel, beside a bare 8 -> 32 bit lookup
// loop of the same size in the same run. Built for both targets, so that the
// i686 DLL under Wine and the native library can be compared with the same
// settings (bench/size_bench's):
//
//     frame-client [library] [repetitions]
//
// Output lines: "<effect> <width>x<height> <ns/px> lookup <ns/px>".
#define GLINTFX_DEFINE_GUIDS
#include "glintfx.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

using GetClassObject = HRESULT(STDMETHODCALLTYPE*)(REFCLSID, REFIID, void**);

GetClassObject LoadServer(const char* path) {
#ifdef _WIN32
    HMODULE module = LoadLibraryA(path);
    if (!module) return nullptr;
    return reinterpret_cast<GetClassObject>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
#else
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module) return nullptr;
    return reinterpret_cast<GetClassObject>(dlsym(module, "DllGetClassObject"));
#endif
}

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
    GetClassObject getClassObject = LoadServer(library);
    if (!getClassObject) {
        std::fprintf(stderr, "cannot load %s\n", library);
        return 1;
    }
    IClassFactory* factory = nullptr;
    IUnknown* host = nullptr;
    IPaletteNoiseEffect* palette = nullptr;
    IDisplacementEffect* displacement = nullptr;
    if (getClassObject(CLSID_GlintEffects, IID_IClassFactory, reinterpret_cast<void**>(&factory)) !=
            S_OK ||
        factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&host)) != S_OK ||
        host->QueryInterface(IID_IPaletteNoiseEffect, reinterpret_cast<void**>(&palette)) != S_OK ||
        host->QueryInterface(IID_IDisplacementEffect, reinterpret_cast<void**>(&displacement)) !=
            S_OK) {
        std::fprintf(stderr, "cannot make the effects\n");
        return 1;
    }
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
        bool ok = palette->Initialize(20240501, 17, 0) == S_OK &&
                  palette->SetSourceFormat(size.width, size.height, 8) == S_OK &&
                  palette->SetOutputFormat(size.width, size.height, 32) == S_OK &&
                  palette->SetPalette(1024, colours.data()) == S_OK &&
                  palette->SetAmplitude(8) == S_OK && palette->SetDrift(1, 1) == S_OK &&
                  palette->SetScaleShifts(3, 3, 4) == S_OK && palette->SetOctaves(4) == S_OK;
        ok = ok && displacement->Initialize(20240501, 18, 0) == S_OK &&
             displacement->SetSourceFormat(size.width, size.height, 32) == S_OK &&
             displacement->SetOutputFormat(size.width, size.height, 32) == S_OK &&
             displacement->SetAmplitude(6, 6) == S_OK &&
             displacement->SetDrift(1, 0, 0, 1) == S_OK &&
             displacement->SetScaleShifts(4, 4, 4, 4, 4, 4) == S_OK &&
             displacement->SetOctaves(4) == S_OK;
        if (!ok) {
            std::fprintf(stderr, "cannot configure the effects\n");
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
    displacement->Release();
    palette->Release();
    host->Release();
    factory->Release();
    return 0;
}

// glintfx-render's PNG writer on 1080p frames of both effects' demos (frame
// 24 of each, rendered by the library), at every --png-compression setting and
// at a sweep of libpng filters and zlib levels around them. The counters give
// the file size as a ratio of the "small" setting's (today's libpng defaults).
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "client/demo.h"
#include "tools/glintfx-render/effects.h"
#include "tools/glintfx-render/library.h"
#include "tools/glintfx-render/options.h"
#include "tools/glintfx-render/png_io.h"

namespace {

using glint::render::ArgbImage;

// Measures how long PNG encoding of a rendered frame takes and how large the result is, over many
// encoder settings. RegisterAll runs during static initialization and registers closures that call
// Encode. Encode takes its frame from Cached, which renders both effects' frames through the
// library on first use, and divides its size by the one from SmallSize. Frames and reference sizes
// are computed once and then shared by all benchmarks.
ArgbImage Frame(bool palette) {
    // Laid out like argv, with the program name first. The count passed to ParseOptions must match
    // the number of entries.
    const char* args[] = {"glintfx-render", palette ? "palette" : "displacement", "--size",
                          "1920x1080"};
    glint::render::Options o = glint::render::ParseOptions(4, args);
    glint::render::GlintLibrary library(GLINTFX_BENCH_LIBRARY);
    ArgbImage frame(o.width, o.height);
    if (palette) {
        // Built once, with the size of the first call that gets here; a later call with another
        // size would still get this picture.
        static glint::render::IndexedImage picture =
            glint::client::DemoIndexPicture(o.width, o.height, "fire");
        glint::render::StartPalette(library, o, picture, nullptr, frame)->Render(24, frame);
    } else {
        static ArgbImage picture = glint::client::DemoTestPattern(o.width, o.height);
        glint::render::StartDisplacement(library, o, picture, frame)->Render(24, frame);
    }
    return frame;
}

const ArgbImage& Cached(bool palette) {
    // The first call renders both frames, whichever is asked for. Index 0 is displacement and 1 is
    // palette, the same order as in SmallSize.
    static const ArgbImage frames[2] = {Frame(false), Frame(true)};
    return frames[palette ? 1 : 0];
}

size_t EncodedSize(bool palette, const glint::render::PngEncoderSettings& settings) {
    std::vector<uint8_t> bytes;
    glint::render::EncodeArgbPng(Cached(palette), settings, "bench", bytes);
    return bytes.size();
}

size_t SmallSize(bool palette) {
    const auto small = glint::render::EncoderSettingsOf(glint::render::PngCompression::kSmall);
    // Costs two full encodes on the first call and nothing afterwards.
    static const size_t sizes[2] = {EncodedSize(false, small), EncodedSize(true, small)};
    return sizes[palette ? 1 : 0];
}

void Encode(benchmark::State& state, bool palette, glint::render::PngEncoderSettings settings) {
    // Fetched before the loop, so that the rendering on first use is not timed.
    const ArgbImage& frame = Cached(palette);
    size_t size = 0;
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        glint::render::EncodeArgbPng(frame, settings, "bench", bytes);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["bytes"] = static_cast<double>(size);
    // SmallSize is called after the loop for the same reason. A file of 3 MB against a small one
    // of 2 MB gives 1.5; values below 1 beat the small setting.
    state.counters["size_vs_small"] =
        static_cast<double>(size) / static_cast<double>(SmallSize(palette));
}

void RegisterAll() {
    using glint::render::PngCompression;
    struct Filter {
        const char* name;
        int mask;
    };
    const Filter filters[] = {{"none", PNG_FILTER_NONE},
                              {"sub", PNG_FILTER_SUB},
                              {"up", PNG_FILTER_UP},
                              {"paeth", PNG_FILTER_PAETH},
                              {"all", PNG_ALL_FILTERS}};
    // Each effect gets 3 settings plus 5 filters * 4 levels * 3 strategies = 60 sweep points, 126
    // benchmarks in all.
    for (bool palette : {false, true}) {
        const std::string effect = palette ? "palette" : "displacement";
        for (PngCompression c :
             {PngCompression::kFast, PngCompression::kDefault, PngCompression::kSmall}) {
            benchmark::RegisterBenchmark(
                ("BM_Setting/" + effect + "/" + glint::render::PngCompressionName(c)).c_str(),
                [palette, c](benchmark::State& s) {
                    Encode(s, palette, glint::render::EncoderSettingsOf(c));
                })
                ->Unit(benchmark::kMillisecond);
        }
        for (const Filter& f : filters) {
            for (int level : {1, 2, 3, 6}) {
                for (int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_RLE}) {
                    // Any strategy other than the two tested here is named "default", so adding
                    // one to the list needs a branch of its own to keep names distinct.
                    const std::string name = "BM_Sweep/" + effect + "/" + f.name + "/level" +
                                             std::to_string(level) + "/" +
                                             (strategy == Z_RLE        ? "rle"
                                              : strategy == Z_FILTERED ? "filtered"
                                                                       : "default");
                    glint::render::PngEncoderSettings settings{f.mask, level, strategy};
                    benchmark::RegisterBenchmark(name.c_str(), [palette,
                                                                settings](benchmark::State& s) {
                        Encode(s, palette, settings);
                    })->Unit(benchmark::kMillisecond);
                }
            }
        }
    }
}

// RegisterAll returns nothing, so the comma expression supplies the 0 that initializes the
// constant.
const int registered = (RegisterAll(), 0);

}  // namespace

#include "tools/glintfx-render/run.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "tools/glintfx-render/demo.h"
#include "tools/glintfx-render/effects.h"
#include "tools/glintfx-render/errors.h"
#include "tools/glintfx-render/options.h"
#include "tools/glintfx-render/png_io.h"
#include "tools/glintfx-render/progress.h"
#include "tools/glintfx-render/webp_anim.h"

namespace glintfx_render {
namespace {

std::string SizeText(int w, int h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

struct Inputs {
    IndexedImage indexed;  // palette effect
    ArgbImage argb;        // displacement effect
    std::unique_ptr<ArgbImage> background;
    int width = 0;  // output frame
    int height = 0;
};

Inputs LoadInputs(const Options& o) {
    Inputs in;
    if (o.effect == Effect::kPalette) {
        if (o.input.empty()) {
            in.indexed =
                DemoIndexPicture(o.width, o.height, o.palette.empty() ? "fire" : o.palette);
        } else {
            in.indexed = ReadIndexedPng(o.input);
            if (!o.palette.empty()) {
                in.indexed.palette = BuiltinPalette(o.palette);
                in.indexed.paletteEntries = 256;
            }
        }
        in.width = in.indexed.width;
        in.height = in.indexed.height;
        if (!o.background.empty()) {
            in.background.reset(new ArgbImage(ReadArgbPng(o.background)));
            if (in.background->width < in.width || in.background->height < in.height) {
                throw Failure(o.background + ": the background (" +
                              SizeText(in.background->width, in.background->height) +
                              ") is smaller than the " + SizeText(in.width, in.height) + " frame");
            }
        } else if (o.transparency == 1) {
            in.background.reset(new ArgbImage(DemoBackground(in.width, in.height, o.colorKey)));
        }
    } else {
        in.argb = o.input.empty() ? DemoTestPattern(o.width, o.height) : ReadArgbPng(o.input);
        bool ownSize = !o.input.empty() && !o.sizeGiven;
        in.width = ownSize ? in.argb.width : o.width;
        in.height = ownSize ? in.argb.height : o.height;
    }
    return in;
}

int Run(int argc, const char* const* argv) {
    Options o = ParseOptions(argc, argv);
    if (o.help) {
        std::fputs(HelpText().c_str(), stdout);
        return kExitOk;
    }
    Inputs in = LoadInputs(o);
    CheckRectFits(o, in.width, in.height);

    GlintLibrary library(o.library);
    ArgbImage frame(in.width, in.height, 0xFF000000u);
    std::unique_ptr<EffectRun> run =
        o.effect == Effect::kPalette
            ? StartPalette(library, o, in.indexed, in.background.get(), frame)
            : StartDisplacement(library, o, in.argb, frame);

    const std::set<uint32_t> stills(o.stills.begin(), o.stills.end());
    const bool severalStills = stills.size() > 1;
    int extraStills = 0;
    for (uint32_t f : stills) extraStills += (!o.animation || f >= static_cast<uint32_t>(o.frames));
    Progress progress(std::string("rendering ") + EffectName(o.effect),
                      (o.animation ? o.frames : 0) + extraStills, !o.quiet && isatty(2) == 1);

    // Reported at the end, so that the lines do not run into the progress bar.
    std::vector<std::string> written;
    auto writeStill = [&](uint32_t f) {
        std::string path = StillPath(o.pngPath, f, severalStills);
        WriteArgbPng(path, frame);
        written.push_back(path + " (frame " + std::to_string(f) + ", " +
                          SizeText(frame.width, frame.height) + ")");
    };

    if (o.animation) {
        AnimationWriter writer(o.webpPath, frame.width, frame.height, o.webp);
        for (int i = 0; i < o.frames; ++i) {
            run->Render(static_cast<uint32_t>(i), frame);
            writer.AddFrame(frame, FrameTimestampMs(i, o.fps));
            if (stills.count(static_cast<uint32_t>(i)) != 0) writeStill(static_cast<uint32_t>(i));
            progress.Step();
        }
        writer.Finish(FrameTimestampMs(o.frames, o.fps));
        char rate[32];
        std::snprintf(rate, sizeof rate, "%g fps", o.fps);
        written.push_back(o.webpPath + " (" + std::to_string(o.frames) + " frames, " +
                          SizeText(frame.width, frame.height) + ", " + rate + ")");
    }
    for (uint32_t f : stills) {
        if (o.animation && f < static_cast<uint32_t>(o.frames)) continue;
        run->Render(f, frame);
        writeStill(f);
        progress.Step();
    }
    progress.Done();
    if (!o.quiet) {
        for (const std::string& line : written) std::printf("wrote %s\n", line.c_str());
    }
    return kExitOk;
}

}  // namespace

int RunTool(int argc, const char* const* argv) {
    try {
        return Run(argc, argv);
    } catch (const ToolError& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "glintfx-render: %s%s\n", e.what(),
                     e.exitStatus() == kExitUsage ? " (try --help)" : "");
        return e.exitStatus();
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        std::fprintf(stderr, "glintfx-render: out of memory\n");
        return kExitFailure;
    }
}

}  // namespace glintfx_render

#include "tools/glintfx-render/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "client/demo.h"
#include "client/ramp.h"
#include "tools/glintfx-render/effects.h"
#include "tools/glintfx-render/errors.h"
#include "tools/glintfx-render/options.h"
#include "tools/glintfx-render/outputs.h"
#include "tools/glintfx-render/png_io.h"
#include "tools/glintfx-render/progress.h"
#include "tools/glintfx-render/signals.h"
#include "tools/glintfx-render/video.h"
#include "tools/glintfx-render/webp_anim.h"
#include "tools/glintfx-render/workers.h"

namespace glint::render {
namespace {

using client::BuiltinPalette;
using client::DemoBackground;
using client::DemoIndexPicture;
using client::DemoTestPattern;
using client::QuantiseToRamp;
using client::ToLightnessRamp;

std::string SizeText(int w, int h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

std::string Frames(uint64_t n) {
    return std::to_string(n) + (n == 1 ? " frame" : " frames");
}

void Warn(const std::string& text) {
    // Flushed first, so that the two streams appear in the order written when they share a
    // terminal or a log.
    std::fflush(stdout);
    std::fprintf(stderr, "glintfx-render: warning: %s\n", text.c_str());
}

// Lossy WebP frames above this many pixels have been seen to overflow the
// encoder's 512 KiB partition of prediction modes (16383x16383 did, after
// minutes of work); 8192x8192 of the finest noise encodes.
constexpr uint64_t kLossyWebpMaxPixels = uint64_t{8192} * 8192;

// Bytes per frame pixel of each job's WebP encoder, about twice what 4K demo
// frames were measured to take (13 and 19).
constexpr uint64_t kLossyWebpBytesPerPixel = 32;
// For a 1920x1080 frame this is 99532800 bytes, about 95 MiB, beside the frames in flight.
constexpr uint64_t kLosslessWebpBytesPerPixel = 48;

struct Footprint {
    int width = 0;  // frame
    int height = 0;
    uint64_t sourcePixels = 0;  // the picture the effect reads
    uint64_t backgroundPixels = 0;
};

// Estimated bytes of a run on `workers` threads with `window` frames in
// flight: every frame with its PNG file or the writer's copy of it, the
// picture, the background with each effect object's own copy of it, and the
// working set of each job's WebP encoder.
uint64_t FootprintBytes(const Options& o, const Footprint& f, int workers, size_t window) {
    const uint64_t pixels = static_cast<uint64_t>(f.width) * static_cast<uint64_t>(f.height);
    const bool webp = o.animation && o.format == AnimationFormat::kWebp;
    uint64_t bytes = 8 * pixels * window + 4 * f.sourcePixels +
                     4 * f.backgroundPixels * (1 + static_cast<uint64_t>(workers));
    if (o.ramp) bytes += 5 * f.sourcePixels;  // a true-colour picture and its indices
    if (webp) {
        const uint64_t encoder =
            o.webp.lossless ? kLosslessWebpBytesPerPixel : kLossyWebpBytesPerPixel;
        bytes += pixels * encoder * static_cast<uint64_t>(workers);
    }
    return bytes;
}

struct Plan {
    int workers = 1;
    size_t window = 1;  // 1: the frames are rendered on the writers' thread
};

// Refuses, before any picture is made, a frame that the WebP encoder cannot
// take or whose estimated working memory exceeds the limit. Returns the
// number of workers (--jobs, or as many of the processors as fit the limit)
// and of frames in flight: one job renders beside the writers when a second
// frame fits, else on their thread.
Plan CheckFootprint(const Options& o, const Footprint& f) {
    const uint64_t pixels = static_cast<uint64_t>(f.width) * static_cast<uint64_t>(f.height);
    const bool webp = o.animation && o.format == AnimationFormat::kWebp;
    if (webp && !o.webp.lossless && pixels > kLossyWebpMaxPixels) {
        throw UsageError(SizeText(f.width, f.height) +
                         ": lossy WebP frames above 8192x8192 pixels overflow the encoder's 512 "
                         "KiB partition of prediction modes; use --lossless, a smaller --size, "
                         "or a video or PNG sequence output");
    }
    // An upper bound used to limit the workers: a still that lies inside the animation is counted
    // in both terms.
    const uint64_t frames = (o.animation ? static_cast<uint64_t>(o.frames) : 0) + o.stills.size();
    int workers = o.jobs > 0 ? o.jobs : AvailableProcessors();
    if (static_cast<uint64_t>(workers) > frames) workers = static_cast<int>(frames);
    // A run without frames would otherwise come out with no worker.
    if (workers < 1) workers = 1;
    const double limit = o.memoryLimitGiB * 1024.0 * 1024.0 * 1024.0;
    // Compared as doubles, because the limit in GiB may have a fraction.
    auto fits = [&](int n, size_t window) {
        return static_cast<double>(FootprintBytes(o, f, n, window)) <= limit;
    };
    // Only an automatic choice is lowered to fit. A number given with --jobs is kept, and refused
    // below if it needs too much.
    if (o.jobs == 0) {
        while (workers > 1 && !fits(workers, FrameWindow(workers))) --workers;
    }
    Plan plan{workers, FrameWindow(workers)};
    // The last saving left with one worker: a window of 1 gives up rendering beside the writers in
    // exchange for a frame less in memory.
    if (workers == 1 && !fits(1, plan.window)) plan.window = 1;
    const double gib = static_cast<double>(FootprintBytes(o, f, workers, plan.window)) /
                       (1024.0 * 1024.0 * 1024.0);
    if (gib > o.memoryLimitGiB) {
        char text[200];
        // With several workers left the number was given by the user, so the message offers a
        // lower --jobs too; with one there is nothing to lower.
        if (workers > 1) {
            std::snprintf(text, sizeof text,
                          "%s frames on %d jobs need about %.1f GiB of memory, more than the "
                          "limit of %g GiB (--memory-limit raises it, a lower --jobs lowers it)",
                          SizeText(f.width, f.height).c_str(), workers, gib, o.memoryLimitGiB);
        } else {
            std::snprintf(text, sizeof text,
                          "%s frames need about %.1f GiB of memory, more than the limit of %g "
                          "GiB (--memory-limit raises it)",
                          SizeText(f.width, f.height).c_str(), gib, o.memoryLimitGiB);
        }
        throw UsageError(text);
    }
    return plan;
}

// The footprint told by the options and the input files' headers, before
// anything is decoded: a small file may claim a huge picture.
Footprint FootprintBeforeDecoding(const Options& o, bool& known) {
    // Turned to false when a header cannot be read in advance or its size is over the limit. The
    // result is then incomplete, and Run leaves the check until the pictures are loaded.
    known = true;
    // Starts from a demo picture as large as the frame; an input file replaces these numbers
    // below.
    Footprint f{o.width, o.height, static_cast<uint64_t>(o.width) * o.height, 0};
    auto header = [&](const std::string& path, uint32_t& w, uint32_t& h) {
        // A pipe is read once, and its header checked by the decoder.
        struct stat st;
        // Reading a header from a pipe would take bytes that the decoder needs later. A missing
        // file also ends here, and is reported when it is opened for decoding.
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            known = false;
            return;
        }
        ReadPngSize(path, w, h);
        // The reader refuses these with its own words.
        if (w > static_cast<uint32_t>(kMaxDimension) || h > static_cast<uint32_t>(kMaxDimension))
            known = false;
    };
    if (!o.input.empty()) {
        uint32_t w = 0, h = 0;
        header(o.input, w, h);
        f.sourcePixels = static_cast<uint64_t>(w) * h;
        // The palette effect always takes the frame size from its picture. The displacement effect
        // does so only when no size was given. LoadInputs makes the same choice, and the two must
        // agree.
        if (o.effect == Effect::kPalette || !o.sizeGiven) {
            f.width = static_cast<int>(w);
            f.height = static_cast<int>(h);
        }
    }
    if (o.effect == Effect::kPalette) {
        if (!o.background.empty()) {
            uint32_t w = 0, h = 0;
            header(o.background, w, h);
            f.backgroundPixels = static_cast<uint64_t>(w) * h;
        } else if (o.paletteNoise.transparency == 1) {
            // The generated background is exactly as large as the frame.
            f.backgroundPixels = static_cast<uint64_t>(f.width) * f.height;
        }
    }
    return f;
}

struct Inputs {
    IndexedImage indexed;  // palette effect
    ArgbImage argb;        // displacement effect
    std::unique_ptr<ArgbImage> background;
    int width = 0;  // output frame
    int height = 0;
};

uint64_t LimitBytes(const Options& o) {
    const double bytes = o.memoryLimitGiB * 1024.0 * 1024.0 * 1024.0;
    return bytes >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(bytes);
}

// The memory limit checked by the decoders as soon as each picture's header
// is read, for files and pipes alike: the input with what is known of the
// background (nothing yet, or the frame when it is generated), then the
// background with the input.
PngSizeCheck InputCheck(const Options& o) {
    return [&o](uint32_t w, uint32_t h) {
        Footprint f{static_cast<int>(w), static_cast<int>(h), uint64_t{w} * h, 0};
        if (o.effect == Effect::kDisplacement && o.sizeGiven) {
            f.width = o.width;
            f.height = o.height;
        }
        if (o.effect == Effect::kPalette && o.background.empty() &&
            o.paletteNoise.transparency == 1)
            f.backgroundPixels = static_cast<uint64_t>(f.width) * f.height;
        CheckFootprint(o, f);
    };
}

PngSizeCheck BackgroundCheck(const Options& o, const IndexedImage& picture) {
    return [&o, &picture](uint32_t w, uint32_t h) {
        Footprint f{picture.width, picture.height, picture.indices.size(), uint64_t{w} * h};
        CheckFootprint(o, f);
    };
}

IndexedImage ReadPaletteInput(const Options& o) {
    // Read once: a pipe's header cannot be read again.
    const PngInput input(o.input, LimitBytes(o));
    if (o.ramp && !PngHasIndices(input)) return QuantiseToRamp(ReadArgbPng(input, InputCheck(o)));
    IndexedImage picture = ReadIndexedPng(input, InputCheck(o));
    return o.ramp ? ToLightnessRamp(picture) : picture;
}

Inputs LoadInputs(const Options& o) {
    Inputs in;
    if (o.effect == Effect::kPalette) {
        if (o.input.empty()) {
            in.indexed =
                DemoIndexPicture(o.width, o.height, o.palette.empty() ? "fire" : o.palette);
        } else {
            in.indexed = ReadPaletteInput(o);
            if (!o.palette.empty()) {
                in.indexed.palette = BuiltinPalette(o.palette);
                in.indexed.paletteEntries = 256;
            }
        }
        in.width = in.indexed.width;
        in.height = in.indexed.height;
        if (!o.background.empty()) {
            in.background.reset(new ArgbImage(ReadArgbPng(PngInput(o.background, LimitBytes(o)),
                                                          BackgroundCheck(o, in.indexed))));
            if (in.background->width < in.width || in.background->height < in.height) {
                throw Failure(client::CheckBackgroundCovers(o.background, in.background->width,
                                                            in.background->height, in.width,
                                                            in.height));
            }
        } else if (o.paletteNoise.transparency == 1) {
            in.background.reset(
                new ArgbImage(DemoBackground(in.width, in.height, o.paletteNoise.colorKey)));
        }
    } else {
        in.argb = o.input.empty() ? DemoTestPattern(o.width, o.height)
                                  : ReadArgbPng(PngInput(o.input, LimitBytes(o)), InputCheck(o));
        bool ownSize = !o.input.empty() && !o.sizeGiven;
        in.width = ownSize ? in.argb.width : o.width;
        in.height = ownSize ? in.argb.height : o.height;
    }
    return in;
}

// The effect shows only where the background has the key's colour (its 24
// colour bits), inside the animated rectangle.
bool KeyOccurs(const Options& o, const ArgbImage& background, int width, int height) {
    // Without a rectangle the whole frame is searched. Right and bottom are exclusive. Run has
    // checked by then that the rectangle fits and that the background covers the frame, so the
    // pixel access stays inside.
    const std::optional<Rect>& rect = o.rect();
    const int left = rect ? rect->left : 0, top = rect ? rect->top : 0;
    const int right = rect ? rect->right : width;
    const int bottom = rect ? rect->bottom : height;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            // The alpha byte is masked off: 0xFF00FF00 matches the key 0x00FF00. The first match
            // ends the search.
            if ((background.at(x, y) & 0xFFFFFFu) == o.paletteNoise.colorKey) return true;
        }
    }
    return false;
}

// Every file the run writes, in the order written, for the checks up front.
std::vector<NamedFile> PlannedOutputs(const Options& o, const std::set<uint32_t>& stills) {
    // The names must be built exactly as in RenderAndWrite, with the same last argument to
    // StillPath, because WriteName returns a name that was not added unchanged and the file would
    // then skip the temporary stage.
    std::vector<NamedFile> files;
    if (o.animation) {
        if (o.format == AnimationFormat::kPngSequence) {
            // Counts in 64 bits, so that a range ending at the highest 32-bit frame number still
            // terminates.
            for (uint64_t f = o.start; f < static_cast<uint64_t>(o.start) + o.frames; ++f) {
                files.push_back({StillPath(o.webpPath, static_cast<uint32_t>(f), true), "-o"});
            }
        } else {
            files.push_back({o.webpPath, "-o"});
        }
    }
    // The set has removed repeated frame numbers, so a still asked for twice is one file, and one
    // distinct still counts as a single picture.
    for (uint32_t f : stills)
        files.push_back({StillPath(o.pngPath, f, stills.size() > 1), "--png"});
    return files;
}

std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, s < 10 ? "%.2f s" : "%.1f s", s);
    return text;
}

// Renders every frame on the workers, writes each output under its temporary
// name in frame order and renames them all into place at the end.
void RenderAndWrite(const Options& o, const std::set<uint32_t>& stills, FramePipeline& pipeline,
                    int width, int height, int workers, PendingOutputs& outputs) {
    const auto started = std::chrono::steady_clock::now();
    const bool severalStills = stills.size() > 1;
    const uint64_t first = o.start, end = first + static_cast<uint64_t>(o.frames);
    auto inAnimation = [&](uint32_t f) { return o.animation && f >= first && f < end; };
    const bool sequence = o.animation && o.format == AnimationFormat::kPngSequence;

    // The animation's frames in order, then the stills outside it.
    std::vector<FrameJob> jobs;
    if (o.animation) {
        for (uint64_t f = first; f < end; ++f) {
            const uint32_t frame = static_cast<uint32_t>(f);
            const bool still = stills.count(frame) != 0;
            jobs.push_back({frame, sequence || still,
                            sequence ? StillPath(o.webpPath, frame, true)
                                     : (still ? StillPath(o.pngPath, frame, severalStills) : "")});
        }
    }
    for (uint32_t f : stills) {
        if (!inAnimation(f)) jobs.push_back({f, true, StillPath(o.pngPath, f, severalStills)});
    }
    if (o.animation && o.format == AnimationFormat::kWebp) {
        // The jobs encode the frames: the first covers the canvas, the others
        // only what changes, the rectangle.
        const std::optional<Rect>& rect = o.rect();
        const WebpRegion whole{0, 0, width, height};
        const WebpRegion changing =
            rect ? EvenRegion(rect->left, rect->top, rect->right, rect->bottom) : whole;
        for (size_t k = 0; k < static_cast<size_t>(o.frames); ++k) {
            jobs[k].webp = true;
            jobs[k].webpRegion =
                k == 0 || changing.width <= 0 || changing.height <= 0 ? whole : changing;
        }
        pipeline.SetWebpEncoding(o.webp, outputs.WriteName(o.webpPath));
    }
    const size_t animationJobs = o.animation ? static_cast<size_t>(o.frames) : 0;
    Progress progress(std::string("rendering ") + EffectName(o.effect),
                      static_cast<int>(jobs.size()), !o.quiet && isatty(2) == 1);

    // Reported at the end, so that the lines do not run into the progress bar.
    std::vector<std::string> written;
    const std::string size = SizeText(width, height);
    auto writeStill = [&](uint32_t f, const RenderedFrame& frame) {
        std::string path = StillPath(o.pngPath, f, severalStills);
        WriteFileBytes(outputs.WriteName(path), frame.png);
        written.push_back(path + " (frame " + std::to_string(f) + ", " + size + ")");
    };

    std::unique_ptr<AnimationWriter> webp;
    std::unique_ptr<VideoWriter> video;
    if (o.animation && o.format == AnimationFormat::kWebp) {
        webp.reset(new AnimationWriter(outputs.WriteName(o.webpPath), width, height, o.webp));
    } else if (o.animation && o.format == AnimationFormat::kVideo) {
        video.reset(new VideoWriter(outputs.WriteName(o.webpPath), width, height, o.fps));
    }
    auto finishAnimation = [&] {
        char rate[32];
        std::snprintf(rate, sizeof rate, "%g fps", o.fps);
        const std::string range =
            o.start == 0 ? ""
                         : ", frames " + std::to_string(first) + ".." + std::to_string(end - 1);
        if (webp) {
            int stored = webp->Finish(FrameTimestampMs(o.frames, o.fps));
            std::string count = Frames(static_cast<uint64_t>(o.frames));
            if (stored > 0 && stored < o.frames) {
                count += " stored as " + std::to_string(stored) + ", equal neighbours merged";
            }
            written.push_back(o.webpPath + " (" + count + range + ", " + size + ", " + rate + ")");
        } else if (video) {
            video->Finish();
            written.push_back(o.webpPath + " (" + Frames(static_cast<uint64_t>(o.frames)) + range +
                              ", " + size + ", " + rate + ")");
        } else {
            written.push_back(StillPath(o.webpPath, static_cast<uint32_t>(first), true) + " .. " +
                              StillPath(o.webpPath, static_cast<uint32_t>(end - 1), true) + " (" +
                              Frames(static_cast<uint64_t>(o.frames)) + ", " + size + ")");
        }
    };

    pipeline.Run(jobs, [&](size_t k, const RenderedFrame& frame) {
        const uint32_t f = jobs[k].frame;
        if (k < animationJobs) {
            const int i = static_cast<int>(k);
            if (webp) webp->AddEncodedFrame(frame.webp, FrameTimestampMs(i, o.fps));
            if (video) video->AddFrame(frame.pixels);
            if (sequence)
                WriteFileBytes(outputs.WriteName(StillPath(o.webpPath, f, true)), frame.png);
            if (stills.count(f) != 0) writeStill(f, frame);
            progress.Step(pipeline.Pace());
            if (k + 1 == animationJobs) finishAnimation();
        } else {
            writeStill(f, frame);
            progress.Step(pipeline.Pace());
        }
    });
    outputs.Commit();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (progress.Shown()) {
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.1f",
                      wall > 0 ? static_cast<double>(jobs.size()) / wall : 0.0);
        progress.Finish(std::string("rendered ") + Frames(jobs.size()) + " in " + Seconds(wall) +
                        ", " + rate + " frames/s on " + std::to_string(workers) +
                        (workers == 1 ? " job" : " jobs") + " (render " +
                        Seconds(pipeline.renderSeconds()) + ", encode " +
                        Seconds(pipeline.encodeSeconds()) + ")");
    }
    progress.Done();
    if (!o.quiet) {
        for (const std::string& line : written) std::printf("wrote %s\n", line.c_str());
    }
}

int Run(int argc, const char* const* argv) {
    Options o = ParseOptions(argc, argv);
    if (o.help) {
        std::fputs(HelpText().c_str(), stdout);
        return kExitOk;
    }
    if (o.version) {
        std::fputs(VersionText().c_str(), stdout);
        std::fputs(KernelLine(o.library).c_str(), stdout);
        return kExitOk;
    }
    for (const std::string& w : o.warnings) Warn(w);

    const std::set<uint32_t> stills(o.stills.begin(), o.stills.end());
    const std::vector<NamedFile> planned = PlannedOutputs(o, stills);
    CheckOutputFiles(planned, {{o.input, "--input"}, {o.background, "--background"}});
    {
        bool known = false;
        const Footprint f = FootprintBeforeDecoding(o, known);
        if (known) {
            CheckFootprint(o, f);
            CheckFrameSizeForOutput(o, f.width, f.height);
        }
    }
    InstallSignalCleanup();
    // Declared before every writer, so that FFmpeg has ended before its file goes.
    PendingOutputs outputs;
    for (const NamedFile& f : planned) outputs.Add(f.path);
    Inputs in = LoadInputs(o);
    CheckRectFits(o, in.width, in.height);
    CheckFrameSizeForOutput(o, in.width, in.height);
    Plan plan;
    {
        Footprint f{in.width, in.height, 0, 0};
        f.sourcePixels = o.effect == Effect::kPalette
                             ? in.indexed.indices.size()
                             : static_cast<uint64_t>(in.argb.width) * in.argb.height;
        if (in.background) {
            f.backgroundPixels =
                static_cast<uint64_t>(in.background->width) * in.background->height;
        }
        plan = CheckFootprint(o, f);
    }
    if (o.effect == Effect::kPalette && o.paletteNoise.transparency == 1 && !o.background.empty() &&
        !KeyOccurs(o, *in.background, in.width, in.height)) {
        char key[16];
        std::snprintf(key, sizeof key, "0x%06X", o.paletteNoise.colorKey);
        Warn(std::string("the colour key ") + key + " does not occur in " + o.background +
             (o.rect() ? " inside the --rect" : "") +
             ": nothing of the effect will show, only the background");
    }

    GlintLibrary library(o.library);
    // Every worker's effect object is configured the same way; each renders
    // the same unchanged picture outside the rectangle into `blank`.
    ArgbImage blank(in.width, in.height, 0xFF000000u);
    std::vector<std::unique_ptr<EffectRun>> effects;
    for (int w = 0; w < plan.workers; ++w) {
        effects.push_back(o.effect == Effect::kPalette
                              ? StartPalette(library, o, in.indexed, in.background.get(), blank)
                              : StartDisplacement(library, o, in.argb, blank));
    }
    FramePipeline pipeline(std::move(effects), plan.window, std::move(blank),
                           EncoderSettingsOf(o.pngCompression));
    std::string problem;
    const int started = pipeline.Start(problem);
    if (!problem.empty()) {
        Warn("only " + std::to_string(started) + " of the " + std::to_string(plan.workers) +
             " jobs could be started (" + problem + "); rendering on " + std::to_string(started) +
             (started == 1 ? " job" : " jobs"));
    }

    try {
        RenderAndWrite(o, stills, pipeline, in.width, in.height, started, outputs);
    } catch (const ToolError& e) {
        throw outputs.Explain(e);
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
    } catch (const std::exception& e) {
        // Caught, so that the stack unwinds and the temporary files go.
        std::fflush(stdout);
        std::fprintf(stderr, "glintfx-render: %s\n", e.what());
        return kExitFailure;
    }
}

}  // namespace glint::render

/*
 * Builds an animated WebP in memory with libwebp and writes it out in one go. The constructor
 * prepares the encoder and a single picture buffer, which AddFrame refills for each frame. Finish,
 * called once after the last frame, closes the timeline, assembles the data and only then opens
 * the file. Timestamps are start times in milliseconds and must not go backwards from call to
 * call.
 */
#include "tools/glintfx-render/webp_anim.h"

#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tools/glintfx-render/errors.h"

namespace glint::render {

struct AnimationWriter::State {
    std::string path;
    int width = 0;
    int height = 0;
    WebPAnimEncoder* encoder = nullptr;
    WebPConfig config;
    WebPPicture picture;
    // Set once the pixel buffer exists; before that the destructor must not hand picture to
    // WebPPictureFree, since its pointers may be uninitialised.
    bool pictureReady = false;

    ~State() {
        if (pictureReady) WebPPictureFree(&picture);
        if (encoder != nullptr) WebPAnimEncoderDelete(encoder);
    }
};

namespace {

ToolError EncoderFailure(const std::string& path, WebPAnimEncoder* encoder, const char* what) {
    const char* detail = encoder != nullptr ? WebPAnimEncoderGetError(encoder) : nullptr;
    std::string message = path + ": " + what;
    if (detail != nullptr && *detail != '\0') message += std::string(" (") + detail + ")";
    return Failure(message);
}

}  // namespace

AnimationWriter::AnimationWriter(const std::string& path, int width, int height,
                                 const WebpSettings& settings)
    : state_(new State) {
    State& s = *state_;
    s.path = path;
    s.width = width;
    s.height = height;
    if (!WebPConfigInit(&s.config)) throw Failure(path + ": libwebp version mismatch");
    s.config.lossless = settings.lossless ? 1 : 0;
    s.config.quality = settings.quality;
    s.config.method = 4;
    if (!WebPValidateConfig(&s.config)) throw Failure(path + ": invalid WebP settings");

    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options)) throw Failure(path + ": libwebp version mismatch");
    options.anim_params.loop_count = 0;  // repeat for ever
    // Keeps every frame in the mode chosen in config, lossy or lossless, instead of letting the
    // encoder pick per frame.
    options.allow_mixed = 0;
    s.encoder = WebPAnimEncoderNew(width, height, &options);
    if (s.encoder == nullptr) throw Failure(path + ": cannot start the WebP encoder");

    if (!WebPPictureInit(&s.picture)) throw Failure(path + ": libwebp version mismatch");
    s.picture.width = width;
    s.picture.height = height;
    // Must be set before WebPPictureAlloc, which otherwise allocates YUV planes and leaves argb
    // without memory.
    s.picture.use_argb = 1;
    if (!WebPPictureAlloc(&s.picture)) throw Failure(path + ": out of memory");
    s.pictureReady = true;
}

AnimationWriter::~AnimationWriter() = default;

void AnimationWriter::AddFrame(const ArgbImage& frame, int timestampMs) {
    State& s = *state_;
    // The picture holds 0xAARRGGBB words, exactly the frame's pixel format.
    for (int y = 0; y < s.height; ++y) {
        // Copied row by row because argb_stride, counted in pixels, may be larger than the width.
        std::memcpy(s.picture.argb + static_cast<size_t>(y) * s.picture.argb_stride,
                    frame.pixels.data() + static_cast<size_t>(y) * frame.width,
                    static_cast<size_t>(s.width) * 4);
    }
    if (!WebPAnimEncoderAdd(s.encoder, &s.picture, timestampMs, &s.config)) {
        throw EncoderFailure(s.path, s.encoder, "encoding a frame failed");
    }
}

int AnimationWriter::Finish(int endMs) {
    State& s = *state_;
    // A null picture marks the end, and endMs gives the last frame its duration: started at 360
    // and ended at 400, it shows for 40 ms.
    if (!WebPAnimEncoderAdd(s.encoder, nullptr, endMs, nullptr)) {
        throw EncoderFailure(s.path, s.encoder, "ending the animation failed");
    }
    WebPData data;
    WebPDataInit(&data);
    if (!WebPAnimEncoderAssemble(s.encoder, &data)) {
        throw EncoderFailure(s.path, s.encoder, "assembling the animation failed");
    }
    // Frames equal to the one before are stored once, shown for longer.
    int stored = 0;
    // The count only informs the caller: if the data cannot be parsed it stays 0 and the file is
    // still written.
    if (WebPDemuxer* demux = WebPDemux(&data)) {
        stored = static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT));
        WebPDemuxDelete(demux);
    }
    FILE* file = std::fopen(s.path.c_str(), "wb");
    if (file == nullptr) {
        int error = errno;
        WebPDataClear(&data);
        throw Failure(s.path + ": " + std::strerror(error));
    }
    bool written = std::fwrite(data.bytes, 1, data.size, file) == data.size;
    int error = errno;
    bool closed = std::fclose(file) == 0;
    // fclose flushes buffered bytes, so a full disk may show only here; an earlier fwrite error is
    // kept instead.
    if (!closed && written) error = errno;
    WebPDataClear(&data);
    if (!written || !closed) throw Failure(s.path + ": " + WriteErrorText(error));
    return stored;
}

int FrameTimestampMs(int frameIndex, double fps) {
    // Computed from the index rather than by adding up rounded steps, so errors do not build up:
    // 30 fps gives 0, 33, 67, 100.
    return static_cast<int>(std::lround(frameIndex * 1000.0 / fps));
}

}  // namespace glint::render

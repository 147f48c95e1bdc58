/*
 * Compresses frames with libwebp and joins the results into one WebP file. EncodeWebpFrame keeps
 * nothing between calls: it turns a region of a frame into a bitstream and adds a hash of the
 * whole frame. AddEncodedFrame gathers these results in display order and drops one whose hash
 * equals the last one kept. Finish works out the durations from the start times, assembles the
 * file and writes it. The output path is not opened before Finish, so the kept bitstreams stay in
 * memory until then.
 */
#include "tools/glintfx-render/webp_anim.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tools/glintfx-render/errors.h"

namespace glint::render {
namespace {

const char* EncodeErrorText(WebPEncodingError error) {
    switch (error) {
        case VP8_ENC_ERROR_OUT_OF_MEMORY:
        case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
            return "out of memory";
        case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
            return "the partition of prediction modes overflowed";
        case VP8_ENC_ERROR_BAD_DIMENSION:
            return "bad frame size";
        default:
            return "the encoder failed";
    }
}

// Throws when libwebp refuses its version check or the settings, so a returned config is ready for
// WebPEncode.
WebPConfig ConfigOf(const WebpSettings& settings, const std::string& path) {
    WebPConfig config;
    if (!WebPConfigInit(&config)) throw Failure(path + ": libwebp version mismatch");
    config.lossless = settings.lossless ? 1 : 0;
    config.quality = settings.quality;
    config.method = 4;
    if (!WebPValidateConfig(&config)) throw Failure(path + ": invalid WebP settings");
    return config;
}

// Only the start is kept; Finish takes the duration from the start of the next stored frame, so
// dropping a duplicate lengthens the frame before it.
struct Stored {
    WebpFrame frame;
    int start = 0;  // ms
};

}  // namespace

struct AnimationWriter::State {
    std::string path;
    int width = 0;
    int height = 0;
    WebpSettings settings;
    std::vector<Stored> frames;
};

std::array<uint64_t, 2> PixelsHash(const std::vector<uint32_t>& pixels) {
    // Two independent multiply-rotate chains over 64-bit words, finished
    // with the length: fast enough to run on every frame in the jobs.
    uint64_t a = 0x9E3779B97F4A7C15u, b = 0xC2B2AE3D27D4EB4Fu;
    const size_t n = pixels.size();
    auto mix = [&](uint64_t w) {
        a = (a ^ w) * 0xFF51AFD7ED558CCDu;
        a = a << 31 | a >> 33;
        b = (b + w) * 0xC4CEB9FE1A85EC53u;
        b ^= b >> 29;
    };
    size_t i = 0;
    // Two pixels make one word, the first in the low half; widening before the shift matters, as a
    // 32-bit value cannot be shifted by 32.
    for (; i + 1 < n; i += 2) mix(uint64_t{pixels[i]} | uint64_t{pixels[i + 1]} << 32);
    if (i < n) mix(pixels[i]);
    // Without the length an odd last pixel would look like a pair ending in zero: {5} and {5, 0}
    // both mix the single word 5, and only the 1 or 2 mixed here separates them.
    mix(n);
    a ^= a >> 33;
    b = (b ^ b >> 31) * 0x94D049BB133111EBu;
    return {a, b ^ b >> 32};
}

// The size is measured from the moved corner, so the right and bottom edges stay put: left 5 and
// right 12 give left 4 and width 8, still ending at column 11.
WebpRegion EvenRegion(int left, int top, int right, int bottom) {
    WebpRegion r;
    r.left = left & ~1;
    r.top = top & ~1;
    r.width = right - r.left;
    r.height = bottom - r.top;
    return r;
}

void EncodeWebpFrame(const ArgbImage& frame, const WebpRegion& region, const WebpSettings& settings,
                     const std::string& path, WebpFrame& out) {
    WebPConfig config = ConfigOf(settings, path);
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) throw Failure(path + ": libwebp version mismatch");
    picture.width = region.width;
    picture.height = region.height;
    // Must be set before WebPPictureAlloc, which allocates either ARGB or YUV planes according to
    // it.
    picture.use_argb = 1;
    // A copy: the encoder rewrites transparent pixels in its picture.
    if (!WebPPictureAlloc(&picture)) throw Failure(path + ": out of memory");
    // The picture holds 0xAARRGGBB words, exactly the frame's pixel format.
    for (int y = 0; y < region.height; ++y) {
        // Rows are copied one by one because argb_stride, counted in pixels, may be larger than
        // the width. The region must lie inside the frame; nothing here clips it.
        std::memcpy(
            picture.argb + static_cast<size_t>(y) * picture.argb_stride,
            frame.pixels.data() + static_cast<size_t>(region.top + y) * frame.width + region.left,
            static_cast<size_t>(region.width) * 4);
    }
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    const bool ok = WebPEncode(&config, &picture) != 0;
    const WebPEncodingError error = picture.error_code;
    WebPPictureFree(&picture);
    if (!ok) {
        WebPMemoryWriterClear(&writer);
        throw Failure(path + ": encoding a frame failed (" + EncodeErrorText(error) + ")");
    }
    // Reached only after a successful encode, so a failed one leaves `out` as it was.
    out.region = region;
    out.bitstream.assign(writer.mem, writer.mem + writer.size);
    // The hash covers the whole frame, not the region, so a first frame encoded for the full
    // canvas can be compared with a later one encoded for a part of it.
    out.pixelsHash = PixelsHash(frame.pixels);
    WebPMemoryWriterClear(&writer);
}

AnimationWriter::AnimationWriter(const std::string& path, int width, int height,
                                 const WebpSettings& settings)
    : state_(new State) {
    State& s = *state_;
    s.path = path;
    s.width = width;
    s.height = height;
    s.settings = settings;
    // The result is dropped: the call is made for its exceptions, so bad settings are refused
    // before any frame is encoded.
    ConfigOf(settings, path);
}

AnimationWriter::~AnimationWriter() = default;

void AnimationWriter::AddFrame(const ArgbImage& frame, int timestampMs) {
    WebpFrame encoded;
    EncodeWebpFrame(frame, WebpRegion{0, 0, state_->width, state_->height}, state_->settings,
                    state_->path, encoded);
    AddEncodedFrame(encoded, timestampMs);
}

// Only the last stored frame is compared, so A, B, A keeps all three. With starts 0, 40 and 80 and
// the second equal to the first, 0 and 80 are stored and the first lasts 80 ms.
void AnimationWriter::AddEncodedFrame(const WebpFrame& encoded, int timestampMs) {
    State& s = *state_;
    // Equal to the one before: that one is shown for longer.
    if (!s.frames.empty() && encoded.pixelsHash == s.frames.back().frame.pixelsHash) return;
    s.frames.push_back({encoded, timestampMs});
}

int AnimationWriter::Finish(int endMs) {
    State& s = *state_;
    if (s.frames.empty()) throw Failure(s.path + ": no frame to write");
    WebPData data;
    WebPDataInit(&data);
    bool owned = false;  // data is the muxer's, not a stored frame's
    if (s.frames.size() == 1) {
        // One frame has no duration to keep: a still picture.
        data.bytes = s.frames[0].frame.bitstream.data();
        data.size = s.frames[0].frame.bitstream.size();
    } else {
        WebPMux* mux = WebPMuxNew();
        if (mux == nullptr) throw Failure(s.path + ": out of memory");
        bool ok = WebPMuxSetCanvasSize(mux, s.width, s.height) == WEBP_MUX_OK;
        WebPMuxAnimParams params;
        params.bgcolor = 0xFFFFFFFFu;
        params.loop_count = 0;  // repeat for ever
        ok = ok && WebPMuxSetAnimationParams(mux, &params) == WEBP_MUX_OK;
        for (size_t k = 0; ok && k < s.frames.size(); ++k) {
            const Stored& f = s.frames[k];
            // Starts 0, 33 and 67 with endMs 100 give durations of 33, 34 and 33 ms, which add up
            // to the whole length without drift.
            const int end = k + 1 < s.frames.size() ? s.frames[k + 1].start : endMs;
            WebPMuxFrameInfo info;
            std::memset(&info, 0, sizeof info);
            info.bitstream.bytes = f.frame.bitstream.data();
            info.bitstream.size = f.frame.bitstream.size();
            info.x_offset = f.frame.region.left;
            info.y_offset = f.frame.region.top;
            info.duration = end - f.start;
            info.id = WEBP_CHUNK_ANMF;
            // The canvas is left as it is outside the region, while inside it the new pixels
            // replace the old ones, alpha included; blending would let the earlier frame show
            // through transparent pixels.
            info.dispose_method = WEBP_MUX_DISPOSE_NONE;
            info.blend_method = WEBP_MUX_NO_BLEND;
            // The 0 tells the muxer not to copy the bitstream, so s.frames must stay unchanged
            // until WebPMuxAssemble is done.
            ok = WebPMuxPushFrame(mux, &info, 0) == WEBP_MUX_OK;
        }
        ok = ok && WebPMuxAssemble(mux, &data) == WEBP_MUX_OK;
        WebPMuxDelete(mux);
        if (!ok) {
            WebPDataClear(&data);
            throw Failure(s.path + ": assembling the animation failed");
        }
        owned = true;
    }
    FILE* file = std::fopen(s.path.c_str(), "wb");
    if (file == nullptr) {
        // Saved first, since freeing the data may change errno.
        int error = errno;
        if (owned) WebPDataClear(&data);
        throw Failure(s.path + ": " + std::strerror(error));
    }
    bool written = std::fwrite(data.bytes, 1, data.size, file) == data.size;
    int error = errno;
    // Closing flushes what is still buffered, so it can fail after a complete fwrite; its errno is
    // used only then, which keeps the first cause in the message.
    bool closed = std::fclose(file) == 0;
    if (!closed && written) error = errno;
    if (owned) WebPDataClear(&data);
    if (!written || !closed) throw Failure(s.path + ": " + WriteErrorText(error));
    return static_cast<int>(s.frames.size());
}

// Each time is rounded from the index rather than summed, so rounding errors do not build up: at
// 30 fps frames 1, 2 and 3 start at 33, 67 and 100 ms.
int FrameTimestampMs(int frameIndex, double fps) {
    return static_cast<int>(std::lround(frameIndex * 1000.0 / fps));
}

}  // namespace glint::render

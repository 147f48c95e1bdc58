// Decodes a whole animated WebP file with libwebpdemux's WebPAnimDecoder.
#ifndef GLINTFX_TESTS_RENDER_WEBP_DECODE_H
#define GLINTFX_TESTS_RENDER_WEBP_DECODE_H

#include <webp/demux.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// frames and endTimesMs run in parallel, with one entry per decoded frame.
struct DecodedAnimation {
    bool ok = false;
    int width = 0;
    int height = 0;
    uint32_t loopCount = 0;
    std::vector<std::vector<uint32_t>> frames;  // 0xAARRGGBB, canvas size
    std::vector<int> endTimesMs;                // when each frame ends
};

// Returns ok as false when the file is missing, empty or not decodable. If a later frame fails,
// the frames before it are still in the result.
inline DecodedAnimation DecodeWebpFile(const std::string& path) {
    DecodedAnimation out;
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return out;
    WebPData data;
    // The decoder reads from this memory without copying it, so bytes must stay alive and
    // unchanged until the decoder is deleted.
    data.bytes = reinterpret_cast<const uint8_t*>(bytes.data());
    data.size = bytes.size();
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return out;
    options.color_mode = MODE_BGRA;  // bytes B, G, R, A: little-endian 0xAARRGGBB
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (decoder == nullptr) return out;
    WebPAnimInfo info;
    if (WebPAnimDecoderGetInfo(decoder, &info)) {
        out.width = static_cast<int>(info.canvas_width);
        out.height = static_cast<int>(info.canvas_height);
        out.loopCount = info.loop_count;
        out.ok = true;
        while (WebPAnimDecoderHasMoreFrames(decoder)) {
            uint8_t* pixels = nullptr;
            int timestamp = 0;
            if (!WebPAnimDecoderGetNext(decoder, &pixels, &timestamp)) {
                out.ok = false;
                break;
            }
            // The cast comes first so that the product is computed in size_t and not in int.
            std::vector<uint32_t> frame(static_cast<size_t>(out.width) * out.height);
            // pixels belongs to the decoder, which reuses the buffer for the next frame, so the
            // frame has to be copied now.
            std::memcpy(frame.data(), pixels, frame.size() * 4);
            out.frames.push_back(std::move(frame));
            out.endTimesMs.push_back(timestamp);
        }
    }
    WebPAnimDecoderDelete(decoder);
    return out;
}

#endif

/*
 * Runs the displacement and palette noise effects on frames in memory and writes the result back
 * over the input. Render first checks the frame's layout, then calls Prepare, which rebuilds the
 * effect object and the buffers only when the settings, the size or the palette's output form
 * changed. Prepare leaves its outcome in failure_, so a refused configuration is reported for each
 * frame without being tried again until something changes. The 32-bit paths let the effect write
 * straight into the frame; the YUV paths collect its output in a buffer and touch the frame only
 * once the effect has succeeded.
 */
#include "plugins/obs/frames.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "client/linked.h"
#include "client/server.h"
#include "client/status.h"
#include "plugins/frei0r/pixels.h"
#include "plugins/frei0r/params.h"

namespace glint::obs {
namespace {

// The pointer's interface type tells the server which effect to create. Returns "" or the reason
// for failure, the form that failure_ keeps.
template <class Interface>
std::string NewEffect(client::ComPtr<Interface>* effect) {
    client::Server server;
    client::UseLinkedServer(server);
    return server.CreateEffect(effect);
}

// The upper bound on stride is there because the effect takes pitches as int32_t. Together with
// the lower bound it also keeps width * 4 within int, which Render computes for the pitch of its
// copy. A frame 1920 wide needs a stride of at least 7680.
bool Fits(const Pixels& p) {
    return p.data != nullptr && p.width > 0 && p.height > 0 &&
           p.stride >= static_cast<size_t>(p.width) * 4 && p.stride <= INT32_MAX;
}

bool FitsYuv(const YuvPixels& p) {
    if (p.width <= 0 || p.height <= 0 || p.width > INT32_MAX / 4) return false;  // pitch: int32
    if (!p.planes[0] || !p.planes[1]) return false;
    // Chroma widths round up: a width of 5 gives cw = 3, so an NV12 chroma row needs 6 bytes
    // although its luma row needs only 5.
    const size_t w = static_cast<size_t>(p.width), cw = (w + 1) / 2;
    if (p.strides[0] < w) return false;
    if (p.layout == YuvLayout::kNV12) return p.strides[1] >= 2 * cw;
    // Plane 2 is required for I420 alone; NV12 returned above, and its callers may leave that
    // plane null.
    return p.planes[2] && p.strides[1] >= cw && p.strides[2] >= cw;
}

// The chroma samples of block (bx, by).
uint8_t* CbAt(const YuvPixels& p, int bx, int by) {
    const size_t step = p.layout == YuvLayout::kNV12 ? 2 : 1;
    return p.planes[1] + by * p.strides[1] + bx * step;
}
uint8_t* CrAt(const YuvPixels& p, int bx, int by) {
    if (p.layout == YuvLayout::kNV12) return CbAt(p, bx, by) + 1;
    return p.planes[2] + by * p.strides[2] + bx;
}

// A value of 0..255 (or beyond, clamped) rounded to the nearest byte, halves up.
uint8_t Byte(double v) {
    if (!(v > 0.0)) return 0;  // also NaN
    // Testing the upper bound before the cast matters: converting a double that is out of int's
    // range is undefined.
    if (v >= 255.0) return 255;
    return static_cast<uint8_t>(static_cast<int>(v + 0.5));  // truncation: floor, as v > 0
}

// Calls `block(bx, by, x0, y0, x1, y1)` for each chroma block's pixels [x0, x1) x [y0, y1).
template <class F>
void ForEachBlock(const YuvPixels& p, F block) {
    // Testing 2 * bx < width yields the rounded-up block count. Width 5 gives bx = 0, 1, 2, the
    // last block covering only x = 4. A block thus has 1, 2 or 4 pixels and not 0, which the
    // callers rely on when they divide by the pixel count.
    for (int by = 0; 2 * by < p.height; ++by)
        for (int bx = 0; 2 * bx < p.width; ++bx)
            block(bx, by, 2 * bx, 2 * by, std::min(2 * bx + 2, p.width),
                  std::min(2 * by + 2, p.height));
}

}  // namespace

uint32_t FrameAt(double seconds, int framesPerSecond) {
    const double frames = seconds * framesPerSecond;
    if (!std::isfinite(frames) || frames < 0) return 0;
    // The modulo is taken while the value is still a double, so long running times cannot overflow
    // the cast. At 30 frames per second, 2184.6 s is frame 65538, which wraps to 2.
    return static_cast<uint32_t>(std::fmod(std::nearbyint(frames), 65536.0));
}

// Takes the colours from the frei0r parameter table rather than repeating them, so both plugins
// start from the same gradient.
Gradient DefaultGradient() {
    f0r::ParamValue values[f0r::kPaletteParamCount];
    f0r::SetDefaults(f0r::PaletteParams(), values);
    Gradient g{};
    const f0r::Color* stops[3] = {&values[f0r::kPaletteShadow].color,
                                  &values[f0r::kPaletteMidtone].color,
                                  &values[f0r::kPaletteHighlight].color};
    uint8_t* out[3] = {g.shadow, g.midtone, g.highlight};
    for (int i = 0; i < 3; ++i) {
        out[i][0] = f0r::MapColorComponent(stops[i]->r);
        out[i][1] = f0r::MapColorComponent(stops[i]->g);
        out[i][2] = f0r::MapColorComponent(stops[i]->b);
    }
    g.threeColors = f0r::MapBool(values[f0r::kPaletteThreeColors].number);
    return g;
}

// Only stores the settings; checking them and rebuilding the effect wait for the next Prepare.
// There is no locking here, so the caller must keep this from running during Render, as the OBS
// module does with its filter's lock.
void DisplaceFrames::SetSettings(const client::DisplacementSettings& settings) {
    settings_ = settings;
    changed_ = true;
}

void DisplaceFrames::Prepare(int width, int height) {
    if (!changed_ && width == width_ && height == height_) return;
    changed_ = false;
    width_ = width;
    height_ = height;
    // Dropped before anything can fail, so no effect configured with earlier settings outlives a
    // failure below.
    effect_ = {};
    failure_ = client::CheckSettings(settings_);
    client::DisplacementSettings s = settings_;
    // The effect covers the whole frame, so a rect is removed from the copy; settings_ keeps it.
    s.rect.reset();
    if (failure_.empty()) failure_ = NewEffect(&effect_);
    if (failure_.empty()) {
        client::DisplacementPicture picture{width, height, nullptr};
        failure_ = client::Configure(effect_.get(), s, picture, width, height, nullptr);
    }
    source_.assign(static_cast<size_t>(width) * height, 0);
    // An empty moved_ makes the YUV Render allocate it on first use; 32-bit frames do without it.
    moved_.clear();
}

std::string DisplaceFrames::Render(uint32_t frame, const Pixels& p) {
    if (!Fits(p)) return "not a frame of 32-bit pixels";
    Prepare(p.width, p.height);
    if (!failure_.empty()) return failure_;
    // The effect reads around every pixel, so it reads a copy and writes the frame.
    const size_t rowBytes = static_cast<size_t>(p.width) * 4;
    // The copy is packed: its pitch is width * 4 whatever the frame's stride, so row padding is
    // neither read nor carried over.
    for (int y = 0; y < p.height; ++y)
        std::memcpy(&source_[static_cast<size_t>(y) * p.width], p.data + y * p.stride, rowBytes);
    const HRESULT hr = effect_->Render(frame, reinterpret_cast<uint32_t*>(p.data),
                                       static_cast<int32_t>(p.stride), source_.data(), p.width * 4);
    return SUCCEEDED(hr) ? "" : client::CallFailure("Render", hr);
}

std::string DisplaceFrames::Render(uint32_t frame, const YuvPixels& p) {
    if (!FitsYuv(p)) return "not an I420 or NV12 frame";
    Prepare(p.width, p.height);
    if (!failure_.empty()) return failure_;
    const size_t w = static_cast<size_t>(p.width);
    if (moved_.size() != source_.size()) moved_.assign(source_.size(), 0);
    // Each pixel as Y, Cb, Cr in bytes 0, 1, 2: the effect moves whole pixels.
    for (int y = 0; y < p.height; ++y) {
        const uint8_t* luma = p.planes[0] + y * p.strides[0];
        const uint8_t* cb = CbAt(p, 0, y / 2);
        const uint8_t* cr = CrAt(p, 0, y / 2);
        const size_t step = p.layout == YuvLayout::kNV12 ? 2 : 1;
        uint32_t* row = &source_[y * w];
        // x / 2 * step divides first: in NV12, x = 5 reads offset 4, the third pair. cr already
        // starts one byte after cb there, so the same offset gives the matching Cr.
        for (size_t x = 0; x < w; ++x)
            row[x] = luma[x] | uint32_t{cb[x / 2 * step]} << 8 | uint32_t{cr[x / 2 * step]} << 16;
    }
    const HRESULT hr =
        effect_->Render(frame, moved_.data(), p.width * 4, source_.data(), p.width * 4);
    if (FAILED(hr)) return client::CallFailure("Render", hr);
    for (int y = 0; y < p.height; ++y) {
        uint8_t* luma = p.planes[0] + y * p.strides[0];
        const uint32_t* row = &moved_[y * w];
        for (size_t x = 0; x < w; ++x) luma[x] = static_cast<uint8_t>(row[x]);
    }
    // Averages the moved chroma per block. Cb values 100, 100, 101, 101 sum to 402, and (402 + 2)
    // / 4 = 101. In a one-pixel corner block n / 2 is 0 and the value passes unchanged.
    ForEachBlock(p, [&](int bx, int by, int x0, int y0, int x1, int y1) {
        unsigned cb = 0, cr = 0;
        const unsigned n = static_cast<unsigned>((x1 - x0) * (y1 - y0));
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const uint32_t v = moved_[y * w + x];
                cb += v >> 8 & 0xFF;
                cr += v >> 16 & 0xFF;
            }
        }
        *CbAt(p, bx, by) = static_cast<uint8_t>((cb + n / 2) / n);
        *CrAt(p, bx, by) = static_cast<uint8_t>((cr + n / 2) / n);
    });
    return "";
}

// The gradient is built into the palette by Prepare, so a new gradient needs a rebuild just as new
// settings do.
void PaletteFrames::SetSettings(const client::PaletteNoiseSettings& settings,
                                const Gradient& gradient) {
    settings_ = settings;
    gradient_ = gradient;
    changed_ = true;
}

void PaletteFrames::Prepare(int width, int height, Output output) {
    // The output form is part of the test because the configured palette depends on it: a source
    // that switches between BGRA, RGBA and YUV frames needs a new palette at the same size.
    if (!changed_ && width == width_ && height == height_ && output == output_) return;
    changed_ = false;
    width_ = width;
    height_ = height;
    output_ = output;
    effect_ = {};
    // The gradient in the frame's byte order: the effect writes palette
    // entries as whole pixels.
    f0r::Gradient colors{};
    const bool swap = output == Output::kBGRA;
    for (int c = 0; c < 3; ++c) {
        // For BGRA, red and blue trade places: a stop of (10, 20, 30) is stored as (30, 20, 10).
        // kIndices keeps R, G, B, the order in which SetMatrix reads the entries.
        const int from = swap ? 2 - c : c;
        colors.shadow[c] = gradient_.shadow[from];
        colors.midtone[c] = gradient_.midtone[from];
        colors.highlight[c] = gradient_.highlight[from];
    }
    colors.threeColors = gradient_.threeColors;
    uint8_t bytes[f0r::kPaletteBytes];
    f0r::BuildGradientPalette(colors, bytes);
    uint32_t palette[256];
    std::memcpy(palette, bytes, sizeof palette);
    // The real colours must be saved before the loop replaces each palette entry by its own
    // number. The effect then outputs indices, which Render looks up in the tables that SetMatrix
    // derives from gradientRgb_.
    if (output == Output::kIndices) {
        std::memcpy(gradientRgb_, bytes, sizeof gradientRgb_);  // R, G, B, A per entry
        for (uint32_t i = 0; i < 256; ++i) palette[i] = i;
        haveMatrix_ = false;  // the entries' Y, cb, cr follow the gradient
    }

    client::PaletteNoiseSettings s = settings_;
    s.rect.reset();
    failure_ = client::CheckSettings(s);
    if (failure_.empty()) failure_ = NewEffect(&effect_);
    // Sized before Configure, which is handed luma_.data(); a later reallocation would leave that
    // pointer stale.
    luma_.assign(static_cast<size_t>(width) * height, 0);
    alpha_.assign(luma_.size(), 0);
    indices_.clear();
    if (failure_.empty()) {
        client::PalettePicture picture;
        picture.width = width;
        picture.height = height;
        picture.indices = luma_.data();
        picture.palette = palette;
        failure_ = client::Configure(effect_.get(), s, picture, nullptr);
    }
}

std::string PaletteFrames::Render(uint32_t frame, const Pixels& p) {
    if (!Fits(p)) return "not a frame of 32-bit pixels";
    Prepare(p.width, p.height, p.order == ByteOrder::kBGRA ? Output::kBGRA : Output::kRGBA);
    if (!failure_.empty()) return failure_;
    // Green is byte 1 and alpha byte 3 in both orders; only red and blue differ.
    const int r = p.order == ByteOrder::kRGBA ? 0 : 2, b = 2 - r;
    for (int y = 0; y < p.height; ++y) {
        const uint8_t* px = p.data + y * p.stride;
        const size_t row = static_cast<size_t>(y) * p.width;
        for (int x = 0; x < p.width; ++x, px += 4) {
            uint8_t c[3] = {px[r], px[1], px[b]};
            const unsigned a = px[3];
            // Undoes the premultiplication, rounding to nearest: 64 at alpha 128 gives (16320 +
            // 64) / 128 = 128. The cap handles a colour greater than its alpha, and alpha 0 is
            // treated as black to avoid dividing by zero.
            if (p.premultiplied && a != 255) {
                for (uint8_t& v : c)
                    v = static_cast<uint8_t>(a == 0 ? 0 : std::min(255u, (v * 255u + a / 2) / a));
            }
            luma_[row + x] = f0r::Luma(c[0], c[1], c[2]);
            // Kept aside because the effect overwrites whole pixels, alpha byte included.
            alpha_[row + x] = static_cast<uint8_t>(a);
        }
    }
    const HRESULT hr = effect_->Render(frame, reinterpret_cast<uint32_t*>(p.data),
                                       static_cast<int32_t>(p.stride), luma_.data(), p.width);
    if (FAILED(hr)) return client::CallFailure("Render", hr);
    for (int y = 0; y < p.height; ++y) {
        uint8_t* px = p.data + y * p.stride;
        const size_t row = static_cast<size_t>(y) * p.width;
        for (int x = 0; x < p.width; ++x, px += 4) {
            const unsigned a = alpha_[row + x];
            px[3] = static_cast<uint8_t>(a);
            // Puts the gradient's colour back into premultiplied form: 128 at alpha 128 becomes
            // (16384 + 127) / 255 = 64. Opaque pixels need no change.
            if (p.premultiplied && a != 255)
                for (int k = 0; k < 3; ++k) px[k] = static_cast<uint8_t>((px[k] * a + 127) / 255);
        }
    }
    return "";
}

// Rebuilds the conversion tables when the matrix or range differs from the last frame's and
// returns whether the matrix can be inverted. A refusal is remembered too, so a stream with a bad
// matrix does not repeat the work. Range limits are compared only for partial range, since full
// range does not use them.
bool PaletteFrames::SetMatrix(const YuvPixels& p) {
    const bool same = haveMatrix_ && fullRange_ == p.fullRange &&
                      std::memcmp(matrix_, p.matrix, sizeof matrix_) == 0 &&
                      (p.fullRange || (std::memcmp(rangeMin_, p.rangeMin, sizeof rangeMin_) == 0 &&
                                       std::memcmp(rangeMax_, p.rangeMax, sizeof rangeMax_) == 0));
    if (same) return invertible_;
    haveMatrix_ = true;
    fullRange_ = p.fullRange;
    std::memcpy(matrix_, p.matrix, sizeof matrix_);
    std::memcpy(rangeMin_, p.rangeMin, sizeof rangeMin_);
    std::memcpy(rangeMax_, p.rangeMax, sizeof rangeMax_);
    double m[3][4];
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 4; ++c) m[k][c] = p.matrix[4 * k + c];
    // OBS clamps to the range only for partial range.
    for (int c = 0; c < 3; ++c) {
        const double lo = p.fullRange ? 0.0 : p.rangeMin[c];
        const double hi = p.fullRange ? 1.0 : p.rangeMax[c];
        // Tabulating every byte value turns the per-pixel conversion into lookups and additions.
        // The clamp is built in: with a lower limit of 16/255, byte 10 gets the same term as byte
        // 16.
        for (int v = 0; v < 256; ++v) {
            const double x = std::min(std::max(v / 255.0, lo), hi);
            for (int k = 0; k < 3; ++k) terms_[k][c][v] = m[k][c] * x;
        }
    }
    for (int k = 0; k < 3; ++k) offsets_[k] = m[k][3];
    // The inverse of the 3 x 3 part by cofactors.
    double inv[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // The cyclic indices give each cofactor its sign without a separate factor, and taking
            // rows from c and columns from r transposes the result. For r = 0, c = 1 this is
            // m[2][1] * m[0][2] - m[2][2] * m[0][1].
            const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            inv[r][c] = m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1];
        }
    // Expands along the first row, reusing the cofactors just computed; it must precede the
    // division by det below.
    const double det = m[0][0] * inv[0][0] + m[0][1] * inv[1][0] + m[0][2] * inv[2][0];
    invertible_ = std::isfinite(det) && std::fabs(det) > 1e-9;
    if (!invertible_) return false;
    for (auto& row : inv)
        for (double& v : row) v /= det;
    for (int i = 0; i < 256; ++i) {
        double rgb[3];
        // The offset is subtracted first, since the forward conversion adds it last.
        for (int k = 0; k < 3; ++k) rgb[k] = gradientRgb_[4 * i + k] / 255.0 - m[k][3];
        double yuv[3];
        for (int r = 0; r < 3; ++r)
            yuv[r] = 255.0 * (inv[r][0] * rgb[0] + inv[r][1] * rgb[1] + inv[r][2] * rgb[2]);
        // Y can be rounded now because each pixel has its own. Cb and Cr stay unrounded, and
        // possibly outside 0..255, until a block's mean is taken. For 100.4 three times and 101.4
        // once, the mean 100.65 rounds to 101, while rounding first would give 100.
        entryY_[i] = Byte(yuv[0]);
        entryCb_[i] = yuv[1];
        entryCr_[i] = yuv[2];
    }
    return true;
}

std::string PaletteFrames::Render(uint32_t frame, const YuvPixels& p) {
    if (!FitsYuv(p)) return "not an I420 or NV12 frame";
    // Must run before SetMatrix: it fills gradientRgb_ and clears haveMatrix_ when the gradient
    // may have changed.
    Prepare(p.width, p.height, Output::kIndices);
    if (!failure_.empty()) return failure_;
    if (!SetMatrix(p)) return "the frame's colour matrix cannot be inverted";
    const size_t w = static_cast<size_t>(p.width);
    if (indices_.size() != luma_.size()) indices_.assign(luma_.size(), 0);
    ForEachBlock(p, [&](int bx, int by, int x0, int y0, int x1, int y1) {
        const uint8_t cb = *CbAt(p, bx, by), cr = *CrAt(p, bx, by);
        double chroma[3];  // the block's share, once for its pixels
        for (int k = 0; k < 3; ++k) chroma[k] = terms_[k][1][cb] + terms_[k][2][cr] + offsets_[k];
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const uint8_t yv = p.planes[0][y * p.strides[0] + x];
                uint8_t rgb[3];
                // Byte's limits of 0 and 255 do the clamping of R, G and B to 0..1.
                for (int k = 0; k < 3; ++k) rgb[k] = Byte(255.0 * (terms_[k][0][yv] + chroma[k]));
                luma_[y * w + x] = f0r::Luma(rgb[0], rgb[1], rgb[2]);
            }
        }
    });
    // The palette holds the indices: the effect writes each pixel's gradient entry.
    const HRESULT hr = effect_->Render(frame, indices_.data(), p.width * 4, luma_.data(), p.width);
    if (FAILED(hr)) return client::CallFailure("Render", hr);
    // From here on the frame is overwritten. The chroma read in the first pass is no longer
    // needed, as indices_ holds all that this pass uses.
    ForEachBlock(p, [&](int bx, int by, int x0, int y0, int x1, int y1) {
        double cb = 0.0, cr = 0.0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                // The mask keeps the lookup inside the 256-entry tables.
                const uint32_t i = indices_[y * w + x] & 0xFF;
                p.planes[0][y * p.strides[0] + x] = entryY_[i];
                cb += entryCb_[i];
                cr += entryCr_[i];
            }
        }
        const double n = (x1 - x0) * (y1 - y0);
        *CbAt(p, bx, by) = Byte(cb / n);
        *CrAt(p, bx, by) = Byte(cr / n);
    });
    return "";
}

}  // namespace glint::obs

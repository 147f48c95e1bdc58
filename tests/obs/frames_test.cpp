// The OBS filters' frames without OBS: in place, in either byte order, with row
// padding, at any frame counter, equal to the effects' own frames.
#include "plugins/obs/frames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "client/linked.h"
#include "client/server.h"
#include "plugins/frei0r/pixels.h"
#include "server/exports.h"

namespace glint::obs {
namespace {

// Makes the attach and detach calls to DllMain by hand, once before the first test and once after
// the last, because the tests reach the server through UseLinkedServer.
class ServerModule : public testing::Environment {
  public:
    void SetUp() override { DllMain(nullptr, platform::kProcessAttach, nullptr); }
    void TearDown() override { DllMain(nullptr, platform::kProcessDetach, nullptr); }
};
// The variable exists so that the registration runs during static initialisation, ahead of
// RUN_ALL_TESTS. GoogleTest takes ownership of the environment and deletes it.
testing::Environment* const kServerModule = testing::AddGlobalTestEnvironment(new ServerModule);

// Both sizes are odd, so the 4:2:0 chroma planes round up to 19 x 12 blocks and the last column
// and row of blocks cover fewer than four pixels.
constexpr int kWidth = 37, kHeight = 23;

std::vector<uint32_t> Picture() {
    std::vector<uint32_t> p(kWidth * kHeight);
    // Multiplying by an odd number modulo 2^32 keeps different indices different, so no two of the
    // 851 pixels are equal and a pixel fetched from the wrong place shows. The alpha byte varies
    // too.
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint32_t>(i * 2654435761u);
    return p;
}

// The reference frame. It uses a new server and effect on each call, so nothing carries over from
// an earlier frame, and it renders into a separate buffer, while the filters under test work in
// place.
std::vector<uint32_t> Displaced(const client::DisplacementSettings& s, uint32_t frame,
                                const std::vector<uint32_t>& picture) {
    client::Server server;
    client::UseLinkedServer(server);
    client::ComPtr<IDisplacementEffect> fx;
    // EXPECT is used because the ASSERT macros return without a value, which does not compile in a
    // function that returns a vector. An empty string means success.
    EXPECT_EQ(server.CreateEffect(&fx), "");
    client::DisplacementPicture p{kWidth, kHeight, picture.data()};
    std::vector<uint32_t> out(picture.size());
    EXPECT_EQ(client::Configure(fx.get(), s, p, kWidth, kHeight, nullptr), "");
    EXPECT_EQ(fx->Render(frame, out.data(), kWidth * 4, picture.data(), kWidth * 4), S_OK);
    return out;
}

// A frame with `pad` bytes after each row, holding the picture.
std::vector<uint8_t> Padded(const std::vector<uint32_t>& picture, size_t pad) {
    // The fill marks the padding: the copy below overwrites the pixel bytes alone. With a pad of
    // 12 a row takes 148 + 12 = 160 bytes.
    std::vector<uint8_t> bytes((kWidth * 4 + pad) * kHeight, 0xEE);
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(&bytes[y * (kWidth * 4 + pad)], &picture[y * kWidth], kWidth * 4);
    return bytes;
}
// The inverse of Padded. It drops the padding, so a test that cares about those bytes has to look
// at them separately.
std::vector<uint32_t> Unpadded(const std::vector<uint8_t>& bytes, size_t pad) {
    std::vector<uint32_t> p(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(&p[y * kWidth], &bytes[y * (kWidth * 4 + pad)], kWidth * 4);
    return p;
}

TEST(DisplaceFrames, EveryFrameIsTheEffectsInPlace) {
    client::DisplacementSettings s;
    ASSERT_EQ(client::SetFromText(s, "amplitude", "5,3"), "");
    ASSERT_EQ(client::SetFromText(s, "offset", "-2,1"), "");
    DisplaceFrames frames;
    frames.SetSettings(s);
    const std::vector<uint32_t> picture = Picture();
    // One DisplaceFrames object serves all these renders. The repeated 45 must give the same
    // picture twice, and the step from 65535 back to 7 shows that the counter need not increase.
    for (uint32_t frame : {0u, 45u, 45u, 65535u, 7u}) {
        for (size_t pad : {size_t{0}, size_t{12}}) {
            // A new copy for each render, since the previous one was overwritten in place.
            std::vector<uint8_t> bytes = Padded(picture, pad);
            Pixels p{bytes.data(), kWidth * 4 + pad, kWidth, kHeight, ByteOrder::kBGRA};
            ASSERT_EQ(frames.Render(frame, p), "");
            EXPECT_EQ(Unpadded(bytes, pad), Displaced(s, frame, picture)) << frame;
            // This looks at the first padding byte of each row. Without padding that position is
            // the next row's first pixel, or past the end of the buffer for the last row, hence
            // the test of pad.
            for (int y = 0; y < kHeight && pad; ++y)
                EXPECT_EQ(bytes[y * (kWidth * 4 + pad) + kWidth * 4], 0xEE) << "padding written";
        }
    }
}

TEST(DisplaceFrames, RefusedSettingsLeaveTheFrame) {
    client::DisplacementSettings s;
    s.type = 1;  // with the default 3 octaves
    DisplaceFrames frames;
    // SetSettings returns nothing to check here; the refusal comes out of Render as the message.
    frames.SetSettings(s);
    const std::vector<uint32_t> picture = Picture();
    std::vector<uint8_t> bytes = Padded(picture, 0);
    Pixels p{bytes.data(), kWidth * 4, kWidth, kHeight, ByteOrder::kBGRA};
    EXPECT_EQ(frames.Render(3, p),
              "--octaves: effect type 1 allows one octave only (types 17 and 18 allow more)");
    // Comparing the whole picture also catches a frame that was partly written before the refusal.
    EXPECT_EQ(Unpadded(bytes, 0), picture);
}

TEST(PaletteFrames, TheLumaThroughTheGradientInEitherOrder) {
    client::PaletteNoiseSettings s;
    ASSERT_EQ(client::SetFromText(s, "amplitude", "9"), "");
    const Gradient g = DefaultGradient();
    const std::vector<uint32_t> picture = Picture();
    for (ByteOrder order : {ByteOrder::kBGRA, ByteOrder::kRGBA}) {
        PaletteFrames frames;
        frames.SetSettings(s, g);
        std::vector<uint8_t> bytes = Padded(picture, 8);
        Pixels p{bytes.data(), kWidth * 4 + 8, kWidth, kHeight, order};
        ASSERT_EQ(frames.Render(11, p), "");
        // The same frame through the effect: the luma, a palette in the frame's order.
        std::vector<uint8_t> luma(picture.size());
        // The byte position of red in memory: 0 for RGBA, 2 for BGRA. Blue is then at 2 - r, and
        // green is at 1 in both orders.
        const int r = order == ByteOrder::kRGBA ? 0 : 2;
        for (size_t i = 0; i < picture.size(); ++i) {
            const auto* px = reinterpret_cast<const uint8_t*>(&picture[i]);
            luma[i] = f0r::Luma(px[r], px[1], px[2 - r]);
        }
        f0r::Gradient colors{};
        for (int c = 0; c < 3; ++c) {
            // The gradient g is in R, G, B order. For a BGRA frame slot 0 takes component 2, blue,
            // so the palette's entries can be stored as pixels without a swap.
            const int from = order == ByteOrder::kBGRA ? 2 - c : c;
            colors.shadow[c] = g.shadow[from];
            colors.midtone[c] = g.midtone[from];
            colors.highlight[c] = g.highlight[from];
        }
        colors.threeColors = g.threeColors;
        uint32_t palette[256];
        f0r::BuildGradientPalette(colors, reinterpret_cast<uint8_t*>(palette));
        client::Server server;
        client::UseLinkedServer(server);
        client::ComPtr<IPaletteNoiseEffect> fx;
        ASSERT_EQ(server.CreateEffect(&fx), "");
        client::PalettePicture pp;
        pp.width = kWidth;
        pp.height = kHeight;
        pp.indices = luma.data();
        pp.palette = palette;
        ASSERT_EQ(client::Configure(fx.get(), s, pp, nullptr), "");
        std::vector<uint32_t> expected(picture.size());
        ASSERT_EQ(fx->Render(11, expected.data(), kWidth * 4, luma.data(), kWidth), S_OK);
        // The colour comes from the effect and the alpha from the input picture, so the palette's
        // own alpha must not reach the frame.
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] = (expected[i] & 0x00FFFFFFu) | (picture[i] & 0xFF000000u);
        EXPECT_EQ(Unpadded(bytes, 8), expected);
    }
}

TEST(PaletteFrames, PremultipliedColoursStayPremultiplied) {
    client::PaletteNoiseSettings s;
    s.amplitude = 0;  // the gradient alone
    const Gradient g = DefaultGradient();
    PaletteFrames straight, premultiplied;
    straight.SetSettings(s, g);
    premultiplied.SetSettings(s, g);
    // Grey 200 at alpha 100: premultiplied (200 x 100 + 127) / 255 = 78.
    std::vector<uint32_t> a(kWidth * kHeight, 0x64C8C8C8u), b(kWidth * kHeight, 0x644E4E4Eu);
    Pixels pa{reinterpret_cast<uint8_t*>(a.data()), kWidth * 4, kWidth, kHeight, ByteOrder::kBGRA};
    // The copy shares size, stride and byte order with pa; its data pointer must then be moved to
    // b, or both renders would work on the same pixels.
    Pixels pb = pa;
    pb.data = reinterpret_cast<uint8_t*>(b.data());
    pb.premultiplied = true;
    ASSERT_EQ(straight.Render(0, pa), "");
    ASSERT_EQ(premultiplied.Render(0, pb), "");
    // All pixels of a picture are alike and the amplitude is 0, so the first one stands for the
    // whole frame.
    const auto* sa = reinterpret_cast<const uint8_t*>(&a[0]);
    const auto* sb = reinterpret_cast<const uint8_t*>(&b[0]);
    EXPECT_EQ(sb[3], 100);
    // The straight result scaled to alpha 100 with the rounding used for the input: a colour byte
    // of 204 would become (20400 + 127) / 255 = 80.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(sb[c], (sa[c] * 100 + 127) / 255) << c;
}

// A YUV 4:2:0 frame in memory of its own, each plane's rows followed by `pad`
// bytes of 0xEE.
struct YuvFrame {
    // Owns the samples. The plane pointers in pixels point into this vector, so they have to be
    // set again whenever its storage changes.
    std::vector<uint8_t> bytes;
    YuvPixels pixels;
    size_t offsets[3] = {};

    YuvFrame(YuvLayout layout, size_t pad) {
        const size_t w = kWidth, cw = (w + 1) / 2, ch = (kHeight + 1) / 2;
        YuvPixels& p = pixels;
        p.layout = layout;
        p.width = kWidth;
        p.height = kHeight;
        // With a pad of 9, I420 has strides 46, 28 and 28, planes at 0, 1058 and 1394, and 1730
        // bytes in all. NV12 has strides 46 and 47 and ends at 1622, as its third plane has stride
        // 0.
        p.strides[0] = w + pad;
        p.strides[1] = (layout == YuvLayout::kNV12 ? 2 * cw : cw) + pad;
        p.strides[2] = layout == YuvLayout::kNV12 ? 0 : cw + pad;
        offsets[1] = p.strides[0] * kHeight;
        offsets[2] = offsets[1] + p.strides[1] * ch;
        bytes.assign(offsets[2] + p.strides[2] * ch, 0xEE);
        // Must come after the assign, which allocates the storage, and before the loops below,
        // which write chroma through the plane pointers.
        Point();
        for (int y = 0; y < kHeight; ++y)
            for (size_t x = 0; x < w; ++x) bytes[y * p.strides[0] + x] = uint8_t(x * 7 + y * 11);
        for (size_t by = 0; by < ch; ++by)
            for (size_t bx = 0; bx < cw; ++bx) {
                *Cb(bx, by) = uint8_t(bx * 13 + by * 5 + 20);
                *Cr(bx, by) = uint8_t(bx * 3 + by * 23 + 70);
            }
        // Full-range BT.601, as rows of (R, G, B) from (y, cb, cr, 1).
        const float m[16] = {1, 0,      1.402f, -0.701f, 1, -0.344136f, -0.714136f, 0.529136f,
                             1, 1.772f, 0,      -0.886f, 0, 0,          0,          1};
        // The fourth column cancels the chroma midpoint: at cb = cr = 0.5, R is y + 0.701 - 0.701
        // = y, so grey stays grey.
        std::memcpy(p.matrix, m, sizeof m);
        p.fullRange = true;
    }
    // A memberwise copy would keep plane pointers into the source's bytes, and rendering the copy
    // would then change the source. Point aims them at the copy's own vector.
    YuvFrame(const YuvFrame& o) : bytes(o.bytes), pixels(o.pixels) {
        std::memcpy(offsets, o.offsets, sizeof offsets);
        Point();
    }
    void Point() {
        pixels.planes[0] = bytes.data();
        pixels.planes[1] = bytes.data() + offsets[1];
        pixels.planes[2] = pixels.layout == YuvLayout::kNV12 ? nullptr : bytes.data() + offsets[2];
    }
    uint8_t* Cb(size_t bx, size_t by) {
        const size_t step = pixels.layout == YuvLayout::kNV12 ? 2 : 1;
        return pixels.planes[1] + by * pixels.strides[1] + bx * step;
    }
    // NV12 interleaves the chroma, so Cr is the byte after its Cb; the third plane is null there
    // and must not be used.
    uint8_t* Cr(size_t bx, size_t by) {
        if (pixels.layout == YuvLayout::kNV12) return Cb(bx, by) + 1;
        return pixels.planes[2] + by * pixels.strides[2] + bx;
    }
    // The samples alone, in one order for either layout: Y, then Cb and Cr per block.
    std::vector<uint8_t> Samples() {
        // Yields 851 luma samples and 2 x 228 chroma samples whatever the stride, so frames of
        // different layouts can be compared directly.
        std::vector<uint8_t> v;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) v.push_back(bytes[y * pixels.strides[0] + x]);
        for (int by = 0; by < (kHeight + 1) / 2; ++by)
            for (int bx = 0; bx < (kWidth + 1) / 2; ++bx) {
                v.push_back(*Cb(bx, by));
                v.push_back(*Cr(bx, by));
            }
        return v;
    }
    // Whether every byte after each plane's samples is still 0xEE.
    bool PaddingIntact() const {
        const size_t cw = (kWidth + 1) / 2, ch = (kHeight + 1) / 2;
        const bool nv12 = pixels.layout == YuvLayout::kNV12;
        // NV12 gets zero rows for the third plane, which skips it. In the second plane its used
        // width doubles to 38 bytes, since Cb and Cr share the row.
        const size_t rows[3] = {kHeight, ch, nv12 ? 0 : ch};
        const size_t used[3] = {kWidth, nv12 ? 2 * cw : cw, cw};
        for (int plane = 0; plane < 3; ++plane)
            for (size_t r = 0; r < rows[plane]; ++r)
                for (size_t x = used[plane]; x < pixels.strides[plane]; ++x)
                    if (bytes[offsets[plane] + r * pixels.strides[plane] + x] != 0xEE) return false;
        return true;
    }
};

// Both layouts, with and without row padding, give the same samples, write no
// padding, and leave the frame alone where the effect changes nothing.
TEST(YuvFrames, BothLayoutsAnyStrideTheSameSamples) {
    client::DisplacementSettings still, moving;
    still.amplitude = {0, 0};
    ASSERT_EQ(client::SetFromText(moving, "amplitude", "5,3"), "");
    client::PaletteNoiseSettings noisy;
    ASSERT_EQ(client::SetFromText(noisy, "amplitude", "9"), "");
    std::vector<uint8_t> displaced, noised;
    for (YuvLayout layout : {YuvLayout::kI420, YuvLayout::kNV12}) {
        for (size_t pad : {size_t{0}, size_t{9}}) {
            const YuvFrame original(layout, pad);
            YuvFrame a = original, b = original, c = original;
            DisplaceFrames d;
            d.SetSettings(still);
            ASSERT_EQ(d.Render(4, a.pixels), "");
            // Compares the raw bytes, padding included, so even a rounding change in one sample
            // would fail.
            EXPECT_EQ(a.bytes, original.bytes) << "no displacement, no change";
            // The same filter object takes the new settings between two frames.
            d.SetSettings(moving);
            ASSERT_EQ(d.Render(4, b.pixels), "");
            PaletteFrames pf;
            pf.SetSettings(noisy, DefaultGradient());
            ASSERT_EQ(pf.Render(4, c.pixels), "");
            EXPECT_TRUE(b.PaddingIntact());
            EXPECT_TRUE(c.PaddingIntact());
            // The first combination, I420 without padding, sets the reference that the other three
            // must match.
            if (displaced.empty()) {
                displaced = b.Samples();
                noised = c.Samples();
                // Guards against a filter that does nothing, which would otherwise agree across
                // all layouts. The temporary copy is needed because Samples is not const and
                // original is.
                EXPECT_NE(displaced, YuvFrame(original).Samples());
                EXPECT_NE(noised, YuvFrame(original).Samples());
            }
            EXPECT_EQ(b.Samples(), displaced);
            EXPECT_EQ(c.Samples(), noised);
        }
    }
}

// A gradient set between frames reaches the YUV colours; a matrix that cannot
// be inverted leaves the frame as it was.
TEST(YuvFrames, NewGradientAndSingularMatrix) {
    client::PaletteNoiseSettings s;
    Gradient other = DefaultGradient();
    other.shadow[0] = 200;
    other.threeColors = false;
    PaletteFrames changed, fresh;
    changed.SetSettings(s, DefaultGradient());
    fresh.SetSettings(s, other);
    YuvFrame a(YuvLayout::kI420, 0), b = a;
    // Renders a throwaway copy, so that this filter has already drawn with the default gradient
    // before the change while a itself keeps its input samples.
    ASSERT_EQ(changed.Render(1, YuvFrame(a).pixels), "");
    changed.SetSettings(s, other);
    ASSERT_EQ(changed.Render(1, a.pixels), "");
    ASSERT_EQ(fresh.Render(1, b.pixels), "");
    EXPECT_EQ(a.bytes, b.bytes);

    YuvFrame singular(YuvLayout::kNV12, 3);
    // An all-zero matrix has determinant 0, so there is no way back from RGB to YUV.
    std::memset(singular.pixels.matrix, 0, sizeof singular.pixels.matrix);
    const std::vector<uint8_t> before = singular.bytes;
    EXPECT_EQ(fresh.Render(2, singular.pixels), "the frame's colour matrix cannot be inverted");
    EXPECT_EQ(singular.bytes, before);
    YuvFrame bad(YuvLayout::kI420, 0);
    // A chroma row needs 19 bytes here, so a stride of 1 cannot hold it and the frame is refused.
    bad.pixels.strides[1] = 1;
    EXPECT_EQ(fresh.Render(2, bad.pixels), "not an I420 or NV12 frame");
}

TEST(FrameAt, RoundsAndWraps) {
    EXPECT_EQ(FrameAt(0.0, 30), 0u);
    EXPECT_EQ(FrameAt(1.5, 30), 45u);
    EXPECT_EQ(FrameAt(1.0 / 60, 30), 0u);  // half a frame rounds to even
    // This time is 65537 frames, and the counter wraps at 65536, which leaves 1.
    EXPECT_EQ(FrameAt(65536.0 / 30 + 1.0 / 30, 30), 1u);
    // A negative time gives 0 instead of wrapping: -30 modulo 65536 would be 65506.
    EXPECT_EQ(FrameAt(-1.0, 30), 0u);
    // The division gives infinity in IEEE arithmetic, a time with no frame number, and the result
    // is 0 again.
    EXPECT_EQ(FrameAt(1.0 / 0.0, 30), 0u);
}

}  // namespace
}  // namespace glint::obs

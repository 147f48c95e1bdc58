// The GEGL operation's renderer, without GEGL: every part of a picture, however
// the picture is cut, gives the pixels of the whole frame rendered at once, in
// any pixel size, with a halo that keeps every read inside the part's source.
#include "plugins/gegl/region.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "client/linked.h"
#include "client/server.h"
#include "server/exports.h"

namespace glint::gegl {
namespace {

using client::DisplacementSettings;

// The server is linked into this program, so no loader calls its DllMain; the environment attaches
// it before the first test and detaches it after the last.
class ServerModule : public testing::Environment {
  public:
    void SetUp() override { DllMain(nullptr, platform::kProcessAttach, nullptr); }
    void TearDown() override { DllMain(nullptr, platform::kProcessDetach, nullptr); }
};
testing::Environment* const kServerModule = testing::AddGlobalTestEnvironment(new ServerModule);

// Neither side is a multiple of the smaller cuts below, so the last column and row of parts are
// partial: parts of 16 x 16 end with one of 13 x 15.
constexpr int kWidth = 61;
constexpr int kHeight = 47;

std::vector<uint32_t> Picture() {
    std::vector<uint32_t> p(kWidth * kHeight);
    // The multiplier is odd, so no two pixels get the same 32-bit value and a pixel taken from the
    // wrong place shows in the comparison.
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint32_t>(i * 2654435761u);
    return p;
}

// The whole frame through the client core, as glintfx-render renders it.
std::vector<uint32_t> WholeFrame(const DisplacementSettings& s, uint32_t frame,
                                 const std::vector<uint32_t>& picture) {
    // Declared before fx, so that the effect is released while the server object still exists.
    client::Server server;
    client::UseLinkedServer(server);
    client::ComPtr<IDisplacementEffect> fx;
    EXPECT_EQ(server.CreateEffect(&fx), "");
    client::DisplacementPicture p{kWidth, kHeight, picture.data()};
    std::vector<uint32_t> out(picture.size());
    // The helper returns a value, which rules out ASSERT; a failed step is recorded and the
    // comparison in the calling test still runs.
    EXPECT_EQ(client::Configure(fx.get(), s, p, kWidth, kHeight, out.data()), "");
    EXPECT_EQ(fx->Render(frame, out.data(), kWidth * 4, picture.data(), kWidth * 4), S_OK);
    return out;
}

// Pixels of `pixelBytes` bytes that hold a 32-bit pixel and values made from it.
void Widen(uint32_t v, size_t pixelBytes, uint8_t* to) {
    // The first word is v itself and later ones differ by their byte offset: at 16 bytes they are
    // v xor 0, 0x04040404, 0x08080808 and 0x0C0C0C0C, so lost or swapped words show. pixelBytes
    // must be a multiple of 4, as each step writes four bytes.
    for (size_t b = 0; b < pixelBytes; b += 4) {
        const uint32_t w = v ^ static_cast<uint32_t>(b * 0x01010101u);
        std::memcpy(to + b, &w, 4);
    }
}

// The frame rendered part by part, parts of partWidth x partHeight, each reading
// only its SourceBox (copied into a buffer of its own size, so that a read
// outside it is an error of the address sanitizer).
std::vector<uint8_t> ByParts(const DisplacementSettings& s, uint32_t frame,
                             const std::vector<uint32_t>& picture, int partWidth, int partHeight,
                             size_t pixelBytes) {
    std::vector<uint8_t> out(picture.size() * pixelBytes);
    // The halo follows from the settings and the size of the whole picture, so one value serves
    // every part.
    const Halo halo = DisplacementHalo(s, kWidth, kHeight);
    for (int y = 0; y < kHeight; y += partHeight) {
        for (int x = 0; x < kWidth; x += partWidth) {
            // Parts at the right and bottom edges are trimmed to the picture: with parts 16 wide,
            // the one at x = 48 is 13 wide.
            const Box part{x, y, std::min(partWidth, kWidth - x),
                           std::min(partHeight, kHeight - y)};
            // Both boxes are in picture coordinates, so the copy below adds from.x and from.y to
            // reach the picture's pixels.
            const Box from = SourceBox(part, halo, kWidth, kHeight);
            std::vector<uint8_t> source(static_cast<size_t>(from.width) * from.height * pixelBytes);
            for (int r = 0; r < from.height; ++r)
                for (int c = 0; c < from.width; ++c)
                    Widen(picture[(from.y + r) * kWidth + from.x + c], pixelBytes,
                          &source[(static_cast<size_t>(r) * from.width + c) * pixelBytes]);
            // The target is also exactly the part's size, without padding, so a write past its end
            // is caught as well.
            std::vector<uint8_t> got(static_cast<size_t>(part.width) * part.height * pixelBytes);
            // An empty string means success. The strides are in bytes and differ, since the source
            // box and the part can have different widths.
            EXPECT_EQ(
                RenderPart(s, frame, kWidth, kHeight, from, source.data(), from.width * pixelBytes,
                           pixelBytes, part, got.data(), part.width * pixelBytes),
                "");
            // The parts tile the frame without overlap, so each pixel of out is written once, at
            // its place in the whole picture.
            for (int r = 0; r < part.height; ++r)
                std::memcpy(&out[((part.y + r) * kWidth + part.x) * pixelBytes],
                            &got[static_cast<size_t>(r) * part.width * pixelBytes],
                            part.width * pixelBytes);
        }
    }
    return out;
}

// Settings are given as the text a client would pass; those not listed keep their defaults.
struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> settings;
    uint32_t frame;
};

TEST(RenderPart, EveryCutGivesTheWholeFrame) {
    // The type 1 case also sets one octave, because CheckDisplacement refuses that type with the
    // default octaves.
    const std::vector<Case> cases = {
        {"defaults", {}, 5},
        {"strong, offsets and many octaves",
         {{"amplitude", "9,4"}, {"offset", "-13,6"}, {"octaves", "7"}, {"seed", "4000000000"}},
         300},
        {"one field off", {{"amplitude", "0,7"}, {"offset", "50,-3"}}, 77},
        {"type 1", {{"type", "1"}, {"octaves", "1"}, {"scale", "2,3,1"}}, 65536 + 9},
        {"offset beyond the picture", {{"amplitude", "1"}, {"offset", "200,-90"}}, 1},
        {"amplitude 32 (every position clamped)", {{"amplitude", "32"}}, 40},
        {"offset that wraps", {{"amplitude", "20,3"}, {"offset", "2147483647,-2147483648"}}, 2},
    };
    const std::vector<uint32_t> picture = Picture();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DisplacementSettings s;
        for (const auto& [name, value] : c.settings) ASSERT_EQ(SetFromText(s, name, value), "");
        // A case the client itself would refuse must not get as far as rendering.
        ASSERT_EQ(CheckDisplacement(s), "");
        const std::vector<uint32_t> whole = WholeFrame(s, c.frame, picture);
        // From one part for the whole frame, through single columns and single rows, to many small
        // parts; 16 x 16 makes 4 x 3 parts.
        const std::pair<int, int> cuts[] = {{kWidth, kHeight}, {16, 16},    {7, 13},
                                            {1, kHeight},      {kWidth, 1}, {5, 3}};
        for (size_t pixelBytes : {size_t{4}, size_t{8}, size_t{16}}) {
            // The reference is rendered once with 4-byte pixels and widened afterwards. This works
            // because the filter moves whole pixels and does not blend them, so widening before or
            // after rendering gives the same bytes.
            std::vector<uint8_t> expected(whole.size() * pixelBytes);
            for (size_t i = 0; i < whole.size(); ++i)
                Widen(whole[i], pixelBytes, &expected[i * pixelBytes]);
            for (const auto& [w, h] : cuts) {
                SCOPED_TRACE(testing::Message()
                             << w << "x" << h << " parts, " << pixelBytes << "-byte pixels");
                EXPECT_EQ(ByParts(s, c.frame, picture, w, h, pixelBytes), expected);
            }
        }
    }
}

// The expected reach is two to the power of the amplitude plus the size of the offset, limited to
// the picture: 2^6 + 0 = 64 and 2^3 + 5 = 13. The first value of each pair governs columns, the
// second rows. The settings carry over from step to step.
TEST(RenderPart, HaloFromTheAmplitudesAndOffsets) {
    DisplacementSettings s;  // amplitudes 6,6
    EXPECT_EQ(DisplacementHalo(s, 1000, 1000).columns, 64);
    EXPECT_EQ(DisplacementHalo(s, 1000, 1000).rows, 64);
    ASSERT_EQ(SetFromText(s, "amplitude", "0,3"), "");
    ASSERT_EQ(SetFromText(s, "offset", "500,-5"), "");
    EXPECT_EQ(DisplacementHalo(s, 1000, 1000).columns, 0);  // the U field is off
    EXPECT_EQ(DisplacementHalo(s, 1000, 1000).rows, 13);
    EXPECT_EQ(DisplacementHalo(s, 1000, 10).rows, 10);  // never beyond the picture
    // Two to the power of 31 or 32 no longer fits a signed 32-bit integer; the halo must still
    // come out as the whole picture.
    ASSERT_EQ(SetFromText(s, "amplitude", "31,32"), "");
    EXPECT_EQ(DisplacementHalo(s, 1000, 900).columns, 1000);
    EXPECT_EQ(DisplacementHalo(s, 1000, 900).rows, 900);
}

TEST(CheckDisplacement, TheClientsChecksAndWords) {
    DisplacementSettings s;
    s.type = 5;
    EXPECT_EQ(CheckDisplacement(s), "--type: 5 is not an effect type (1, 2, 17 or 18)");
    // Only the type changes, so the default octaves are what is refused now.
    s.type = 1;
    EXPECT_EQ(CheckDisplacement(s),
              "--octaves: effect type 1 allows one octave only (types 17 and 18 allow more)");
    // Each check starts from fresh defaults, so that an earlier bad value cannot be the one
    // reported.
    s = DisplacementSettings{};
    s.amplitude[1] = 33;
    // Searching backwards from position 0 tests only the start of the message; the rest of its
    // wording is left open.
    EXPECT_EQ(CheckDisplacement(s).rfind("--amplitude: ", 0), 0u) << CheckDisplacement(s);
    s = DisplacementSettings{};
    s.scale[4] = -1;
    EXPECT_NE(CheckDisplacement(s), "");
}

// The second argument picks the value within a setting, 0 for a setting of one value. Comparing
// with a default-constructed struct keeps the test in step when a default changes.
TEST(RowDefaults, AreTheClientsDefaults) {
    const DisplacementSettings s;
    EXPECT_EQ(RowDefault("seed", 0), s.seed);
    EXPECT_EQ(RowDefault("amplitude", 1), s.amplitude[1]);
    EXPECT_EQ(RowDefault("scale", 5), s.scale[5]);
    EXPECT_EQ(RowDefault("drift", 3), s.drift[3]);
    // These two limits together do not fit one 32-bit type: drift reaches the lowest signed value,
    // seed the highest unsigned one.
    EXPECT_EQ(RowLow("drift"), INT32_MIN);
    EXPECT_EQ(RowHigh("seed"), UINT32_MAX);
}

}  // namespace
}  // namespace glint::gegl

/*
 * Checks the tool's PNG reading and writing against libpng's own encoders and decoder. A test
 * usually makes a file in a TempDir, with a helper here or with the tool's writer, then reads it
 * back and compares pixels, indices or palette entries exactly. Pixels are compared as 0xAARRGGBB
 * words, which match PNG_FORMAT_BGRA bytes on a little-endian machine. Refusals of a named file go
 * through ExpectFileFailure, which ties the error to that file. The tests share no state, so their
 * order does not matter.
 */
#include "tools/glintfx-render/png_io.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/render/temp_dir.h"
#include "tools/glintfx-render/errors.h"

namespace glint::render {
namespace {

// Fixtures are written and checked with libpng's simplified API, a path of its
// own independent of the tool's reader and writer.
void WriteSimple(const std::string& path, int w, int h, png_uint_32 format,
                 const std::vector<uint8_t>& data) {
    png_image image;
    // The simplified API wants its opaque pointer null and the version set before the first call;
    // clearing the struct also zeroes its flags.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = format;
    // A row stride of 0 means tightly packed rows, so data must hold w * h pixels in the given
    // format. A linear format takes two bytes per component. A failed ASSERT leaves only this
    // helper; the calling test goes on.
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, data.data(), 0, nullptr))
        << image.message;
}

struct Decoded {
    int width = 0;
    int height = 0;
    png_uint_32 fileFormat = 0;  // as the file stores it
    std::vector<uint32_t> bgra;  // as 0xAARRGGBB words
};

// Reads in two steps: the first call parses the header, the second decodes into a buffer sized
// from it. If the header cannot be read, the result stays 0 by 0 with no pixels and the test is
// marked as failed.
Decoded ReadSimple(const std::string& path) {
    Decoded d;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << path << ": " << image.message;
        return d;
    }
    // Saved before the next line overwrites it with the format wanted for output. Tests use it to
    // see whether the file has colour, alpha or a palette.
    d.fileFormat = image.format;
    image.format = PNG_FORMAT_BGRA;
    d.width = static_cast<int>(image.width);
    d.height = static_cast<int>(image.height);
    d.bgra.resize(static_cast<size_t>(d.width) * d.height);
    if (!png_image_finish_read(&image, nullptr, d.bgra.data(), 0, nullptr)) {
        ADD_FAILURE() << path << ": " << image.message;
    }
    return d;
}

// A 4-bit palette PNG, a bit depth that the simplified writer does not choose.
void WriteFourBitPalette(const std::string& path, int w, int h, const std::vector<uint8_t>& indices,
                         const std::vector<png_color>& plte) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, so this must be set before the calls below.
    // The branch frees the structs, closes the file and ends the helper.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        FAIL() << "libpng error";
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, plte.data(), static_cast<int>(plte.size()));
    png_write_info(png, info);
    // The caller gives one index per byte and libpng packs two into each file byte, so a row of 7
    // indices takes 4 bytes. This has to follow png_write_info, once the bit depth of the header
    // is in force.
    png_set_packing(png);
    for (int y = 0; y < h; ++y) {
        png_write_row(png, const_cast<png_bytep>(indices.data() + static_cast<size_t>(y) * w));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// Passes only if the call throws a ToolError with the general failure status, whose message starts
// with the path and contains `what`. An empty `what` accepts any wording. Exceptions of other
// types are not caught here and fail the test in GoogleTest.
void ExpectFileFailure(const std::function<void()>& call, const std::string& path,
                       const std::string& what) {
    try {
        call();
        ADD_FAILURE() << "no failure for " << path;
    } catch (const ToolError& e) {
        std::string message = e.what();
        EXPECT_EQ(e.exitStatus(), kExitFailure);
        // The two extra characters are the colon and space after the path.
        EXPECT_EQ(message.compare(0, path.size() + 2, path + ": "), 0) << message;
        EXPECT_NE(message.find(what), std::string::npos) << message;
    }
}

// An 8-bit RGBA PNG, interlaced (Adam7) or not.
void WriteRgba(const std::string& path, int w, int h, bool interlaced,
               const std::vector<uint8_t>& rgba) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // png_write_image needs pointers to all rows, since an interlaced picture is gone through
    // several times. The vector is built before setjmp so that a jump back does not skip its
    // construction.
    std::vector<png_bytep> rows(h);
    for (int y = 0; y < h; ++y) rows[y] = const_cast<png_bytep>(rgba.data() + 4 * w * y);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        FAIL() << "libpng error";
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

TEST(PngIo, RowsReadOneByOneOrInPassesGiveThePicture) {
    TempDir dir;
    // Wide enough that the growing buffer is reallocated on the way.
    const int w = 700, h = 450;
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    // 7 * i alone would repeat every 256 bytes. The second term grows by one every 2801 bytes, one
    // more than the 2800 of a row, so the pattern drifts and a misplaced row or pass shows. Alpha
    // bytes vary too.
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 7 + i / 2801);
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
        const std::string path = dir.File(interlaced ? "i.png" : "p.png");
        WriteRgba(path, w, h, interlaced, rgba);
        int checks = 0;
        const ArgbImage image = ReadArgbPng(PngInput(path), [&](uint32_t cw, uint32_t ch) {
            EXPECT_EQ(cw, static_cast<uint32_t>(w));
            EXPECT_EQ(ch, static_cast<uint32_t>(h));
            ++checks;
        });
        // The size check runs once per read, even when the rows arrive in several interlace
        // passes.
        EXPECT_EQ(checks, 1);
        // The expected words come from libpng's decoding, because rgba holds its bytes in another
        // order.
        EXPECT_EQ(image.pixels, ReadSimple(path).bgra);
    }
}

TEST(PngIo, TheSizeCheckRefusesBeforeAnyRowAndPipesAreReadOnce) {
    TempDir dir;
    const std::string path = dir.File("g.png");
    WriteSimple(path, 3, 2, PNG_FORMAT_GRAY, {0, 1, 2, 3, 4, 5});
    // A type known only to this test, so catching it proves that the callback's own exception came
    // through unchanged.
    struct Refused {};
    EXPECT_THROW(ReadIndexedPng(PngInput(path), [](uint32_t, uint32_t) { throw Refused(); }),
                 Refused);
    // A pipe gives its bytes once; the input keeps them for every read.
    const std::string command = "cat '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // Opening /dev/fd/N gives the read end of the pipe under a file name. The limit here is 1 MiB,
    // far above the size of this small file.
    const PngInput piped("/dev/fd/" + std::to_string(fileno(pipe)), 1 << 20);
    // The pipe is closed before any decoding, so the reads below can only use the bytes kept in
    // the input.
    pclose(pipe);
    ASSERT_NE(piped.bytes(), nullptr);
    EXPECT_TRUE(PngHasIndices(piped));
    // PngHasIndices has already looked at the same input, so getting all six indices shows that
    // each read starts again from the first byte.
    EXPECT_EQ(ReadIndexedPng(piped).indices, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5}));
    // More than the limit is refused as a usage error, naming the input.
    pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    const std::string name = "/dev/fd/" + std::to_string(fileno(pipe));
    try {
        // Ten bytes hold little more than the 8-byte PNG signature, so the file is above the
        // limit. The constructor itself must throw, before any decoding.
        PngInput small(name, 10);
        ADD_FAILURE() << "a pipe above the limit was taken";
    } catch (const ToolError& e) {
        EXPECT_EQ(e.exitStatus(), kExitUsage);
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(std::string(e.what()).rfind(name + ": more than ", 0), 0u) << e.what();
    }
    pclose(pipe);
}

TEST(PngIo, OpaqueArgbIsWrittenAsRgbAndReadsBackExactly) {
    TempDir dir;
    ArgbImage image(5, 3);
    // Gives each pixel three unlike channels under full alpha, so swapped channels would show: i =
    // 0 gives 0xFF00A05A and i = 1 gives 0xFF01A259.
    for (int i = 0; i < 15; ++i) image.pixels[i] = 0xFF000000u | ((0x010203u * i) ^ 0x00A05Au);
    std::string path = dir.File("opaque.png");
    WriteArgbPng(path, image);
    Decoded d = ReadSimple(path);
    EXPECT_EQ(d.width, 5);
    EXPECT_EQ(d.height, 3);
    // With every pixel opaque the writer leaves out the alpha channel, and readers must put 0xFF
    // back.
    EXPECT_EQ(d.fileFormat & PNG_FORMAT_FLAG_ALPHA, 0u);
    EXPECT_NE(d.fileFormat & PNG_FORMAT_FLAG_COLOR, 0u);
    EXPECT_EQ(d.bgra, image.pixels);
    EXPECT_EQ(ReadArgbPng(path).pixels, image.pixels);
}

TEST(PngIo, TranslucentArgbKeepsItsAlpha) {
    TempDir dir;
    ArgbImage image(2, 2);
    // Covers opaque, half, zero and nearly zero alpha. The colours under alpha 0 and 1 would be
    // lost if the pixels were multiplied by alpha on the way.
    image.pixels = {0xFF112233u, 0x80445566u, 0x00778899u, 0x01ABCDEFu};
    std::string path = dir.File("alpha.png");
    WriteArgbPng(path, image);
    Decoded d = ReadSimple(path);
    EXPECT_NE(d.fileFormat & PNG_FORMAT_FLAG_ALPHA, 0u);
    EXPECT_EQ(d.bgra, image.pixels);
    EXPECT_EQ(ReadArgbPng(path).pixels, image.pixels);
}

TEST(PngIo, IndexedRoundTripKeepsIndicesPaletteAndTransparency) {
    TempDir dir;
    IndexedImage image(4, 2);
    image.indices = {0, 1, 2, 3, 3, 2, 1, 0};
    // Only these entries belong in the file, although the palette array has room for 256.
    image.paletteEntries = 4;
    image.palette[0] = 0xFF000000u;
    image.palette[1] = 0xFFFF0000u;
    // The one translucent entry sits between opaque ones, so an alpha value attached to the wrong
    // entry is noticed.
    image.palette[2] = 0x8000FF00u;
    image.palette[3] = 0xFF0000FFu;
    std::string path = dir.File("indexed.png");
    WriteIndexedPng(path, image);

    Decoded d = ReadSimple(path);
    EXPECT_NE(d.fileFormat & PNG_FORMAT_FLAG_COLORMAP, 0u);
    // libpng resolves the palette here, which checks the file without relying on the tool's
    // reader.
    for (size_t i = 0; i < image.indices.size(); ++i) {
        EXPECT_EQ(d.bgra[i], image.palette[image.indices[i]]) << i;
    }

    IndexedImage back = ReadIndexedPng(path);
    EXPECT_EQ(back.width, 4);
    EXPECT_EQ(back.height, 2);
    EXPECT_EQ(back.indices, image.indices);
    EXPECT_EQ(back.paletteEntries, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(back.palette[i], image.palette[i]) << i;
    // Entries past the file's palette repeat its last colour.
    for (int i = 4; i < 256; ++i) EXPECT_EQ(back.palette[i], image.palette[3]) << i;
}

TEST(PngIo, FourBitPaletteIsUnpackedToOneIndexPerByte) {
    TempDir dir;
    std::vector<png_color> plte;
    for (int i = 0; i < 16; ++i) {
        plte.push_back(png_color{static_cast<png_byte>(i * 16), static_cast<png_byte>(255 - i),
                                 static_cast<png_byte>(i)});
    }
    std::vector<uint8_t> indices;
    // Multiplying by 7 modulo 16 reaches all 16 indices within the first 16 pixels. The 21 values
    // fill 7 by 3, and the odd width leaves half a byte unused at each row's end, which the reader
    // must skip.
    for (int i = 0; i < 21; ++i) indices.push_back(static_cast<uint8_t>((i * 7) % 16));
    std::string path = dir.File("four.png");
    WriteFourBitPalette(path, 7, 3, indices, plte);
    IndexedImage image = ReadIndexedPng(path);
    EXPECT_EQ(image.width, 7);
    EXPECT_EQ(image.height, 3);
    EXPECT_EQ(image.indices, indices);
    EXPECT_EQ(image.paletteEntries, 16);
    // Entry 5 has red 5 * 16 = 0x50, green 255 - 5 = 0xFA and blue 5, with full alpha.
    EXPECT_EQ(image.palette[5], 0xFF50FA05u);
}

// A grey sample serves directly as the index, and entry i of the palette is the grey of level i:
// 100 is 0x64, hence 0xFF646464.
TEST(PngIo, GreyPngGivesIndicesAndAGreyRamp) {
    TempDir dir;
    std::string path = dir.File("grey.png");
    WriteSimple(path, 3, 1, PNG_FORMAT_GRAY, {0, 100, 255});
    IndexedImage image = ReadIndexedPng(path);
    EXPECT_EQ(image.indices, (std::vector<uint8_t>{0, 100, 255}));
    EXPECT_EQ(image.palette[0], 0xFF000000u);
    EXPECT_EQ(image.palette[100], 0xFF646464u);
    EXPECT_EQ(image.palette[255], 0xFFFFFFFFu);
}

TEST(PngIo, IndexedReaderRefusesPicturesWithoutPalette) {
    TempDir dir;
    struct Case {
        const char* name;
        png_uint_32 format;
        // Must agree with the format, since it sizes the sample data and libpng would otherwise
        // read past the vector.
        int channels;
        const char* message;
    };
    const Case cases[] = {
        {"rgb.png", PNG_FORMAT_RGB, 3, "a true-colour PNG has no palette"},
        {"rgba.png", PNG_FORMAT_RGBA, 4, "a true-colour PNG has no palette"},
        {"ga.png", PNG_FORMAT_GA, 2, "a grey PNG with alpha has no palette"},
    };
    for (const Case& c : cases) {
        std::string path = dir.File(c.name);
        // Four pixels of a constant value; the refusal depends on the colour type, not on the
        // content.
        WriteSimple(path, 2, 2, c.format, std::vector<uint8_t>(4 * c.channels, 77));
        ExpectFileFailure([&] { ReadIndexedPng(path); }, path, c.message);
    }
}

TEST(PngIo, ArgbReaderConvertsEveryColourType) {
    TempDir dir;
    struct Case {
        const char* name;
        png_uint_32 format;
        std::vector<uint8_t> data;  // one pixel
        uint32_t expected;
    };
    // Grey is repeated in the three colour channels and alpha moves to the top byte, so R, G, B, A
    // of 1, 2, 3, 4 becomes 0x04010203. The 16-bit case uses white because it stays white under
    // the linear conversion and its two bytes are the same in either order.
    const Case cases[] = {
        {"g.png", PNG_FORMAT_GRAY, {0x40}, 0xFF404040u},
        {"ga.png", PNG_FORMAT_GA, {0x40, 0x80}, 0x80404040u},
        {"rgb.png", PNG_FORMAT_RGB, {1, 2, 3}, 0xFF010203u},
        {"rgba.png", PNG_FORMAT_RGBA, {1, 2, 3, 4}, 0x04010203u},
        {"g16.png", PNG_FORMAT_LINEAR_Y, {0xFF, 0xFF}, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        std::string path = dir.File(c.name);
        WriteSimple(path, 1, 1, c.format, c.data);
        ArgbImage image = ReadArgbPng(path);
        // Stops here if the picture is empty, because the next line reads its first pixel.
        ASSERT_EQ(image.pixels.size(), 1u) << c.name;
        EXPECT_EQ(image.pixels[0], c.expected) << c.name << std::hex << " got " << image.pixels[0];
    }
    // A palette PNG with transparency turns into alpha.
    IndexedImage indexed(2, 1);
    indexed.indices = {0, 1};
    indexed.paletteEntries = 2;
    indexed.palette[0] = 0x20FF0000u;
    indexed.palette[1] = 0xFF00FF00u;
    std::string path = dir.File("p.png");
    WriteIndexedPng(path, indexed);
    EXPECT_EQ(ReadArgbPng(path).pixels, (std::vector<uint32_t>{0x20FF0000u, 0xFF00FF00u}));
}

TEST(PngIo, UnreadableFilesAreReportedWithTheirName) {
    TempDir dir;
    std::string missing = dir.File("missing.png");
    ExpectFileFailure([&] { ReadArgbPng(missing); }, missing, "No such file or directory");
    ExpectFileFailure([&] { ReadIndexedPng(missing); }, missing, "No such file or directory");

    std::string text = dir.File("text.png");
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // it is read.
    std::ofstream(text) << "this is not a picture";
    ExpectFileFailure([&] { ReadArgbPng(text); }, text, "not a PNG file");
    ExpectFileFailure([&] { ReadIndexedPng(text); }, text, "not a PNG file");

    std::string empty = dir.File("empty.png");
    // Creates a file of zero bytes. With parentheses in place of braces this would declare a
    // variable named empty.
    std::ofstream{empty};
    ExpectFileFailure([&] { ReadArgbPng(empty); }, empty, "not a PNG file");

    // A valid header followed by a cut-off image.
    std::string good = dir.File("good.png");
    WriteSimple(good, 64, 64, PNG_FORMAT_RGB, std::vector<uint8_t>(64 * 64 * 3, 9));
    std::ifstream in(good, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string cut = dir.File("cut.png");
    // The signature and header chunk take 8 + 25 = 33 bytes, so 60 bytes keep the header whole.
    // Any message is accepted for this cut.
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, 60);
    ExpectFileFailure([&] { ReadArgbPng(cut); }, cut, "");
    std::string half = dir.File("half.png");
    std::ofstream(half, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    ExpectFileFailure([&] { ReadArgbPng(half); }, half,
                      "truncated file: it ends before the picture does");
    // Damage that libpng finds: its words, said to be about a damaged file.
    std::string damaged = bytes;
    // XOR with a non-zero value is certain to change the byte, while the file keeps its length, so
    // this is damage and not truncation.
    damaged[bytes.size() / 2] = static_cast<char>(damaged[bytes.size() / 2] ^ 0x5A);
    std::string bad = dir.File("bad.png");
    std::ofstream(bad, std::ios::binary) << damaged;
    ExpectFileFailure([&] { ReadArgbPng(bad); }, bad, "damaged PNG file (");

    // A directory exists but cannot be read as a file; only the status and the path in front are
    // checked.
    ExpectFileFailure([&] { ReadArgbPng(dir.path()); }, dir.path(), "");
}

TEST(PngIo, UnwritableFilesAreReportedWithTheirName) {
    TempDir dir;
    std::string path = dir.File("no/such/dir/out.png");
    // The parent folders do not exist, so the file cannot be created.
    ExpectFileFailure([&] { WriteArgbPng(path, ArgbImage(1, 1)); }, path,
                      "No such file or directory");
    IndexedImage indexed(1, 1);
    // Gives the picture a palette of one colour, so that the expected failure cannot be put down
    // to an empty palette.
    indexed.paletteEntries = 1;
    ExpectFileFailure([&] { WriteIndexedPng(path, indexed); }, path, "No such file or directory");
    // A full disk is named as such, by the writer and by the closing flush.
    ExpectFileFailure([&] { WriteArgbPng("/dev/full", ArgbImage(300, 300)); }, "/dev/full",
                      "disk full (No space left on device)");
    // /dev/full can be opened like a normal file and fails writes with ENOSPC, so these two calls
    // get past the opening that failed above.
    ExpectFileFailure([&] { WriteIndexedPng("/dev/full", indexed); }, "/dev/full",
                      "disk full (No space left on device)");
}

}  // namespace
}  // namespace glint::render

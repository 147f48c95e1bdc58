/*
 * Moves pixels between PNG data and the tool's in-memory images through libpng, and reads piped
 * input whole so that it can be decoded more than once. Each operation fills a PngSession, which
 * the libpng callbacks get back as their error and I/O pointer. Readers check the signature in
 * BeginRead, set a jump target, read the header, request conversions, check the size and then
 * decode in ReadRows. Writers set the header and hand the rows to WriteImage. A libpng error jumps
 * to the latest setjmp, and the C++ code there turns the text kept in the session into an
 * exception.
 */
#include "tools/glintfx-render/png_io.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "tools/glintfx-render/errors.h"

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "pixels are exchanged as little-endian 0xAARRGGBB words"
#endif

namespace glint::render {
namespace {

// libpng reports errors through a callback that must not return; it jumps back
// to the setjmp in the calling function with the message kept here. Only plain
// C frames of libpng lie between the two, so no destructor is skipped.
struct PngSession {
    std::string path;
    // Owned by the session: the destructor closes it unless FinishWrite has taken it.
    FILE* file = nullptr;
    // Borrowed from the PngInput, which must therefore outlive the session.
    const std::vector<uint8_t>* input = nullptr;  // reading from memory instead of `file`
    // Offset of the next unread byte. It never passes the end of `input`, so the subtraction in
    // OnRead cannot wrap around.
    size_t inputAt = 0;
    std::vector<uint8_t>* buffer = nullptr;  // writing to memory instead of `file`
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Selects the matching libpng destroy function, and whether Problem calls the failure a
    // damaged file.
    bool writing = false;
    // Set by the file callbacks before they raise a libpng error, so that the
    // message says what went wrong with the file rather than libpng's wording.
    std::string fileProblem;
    // A fixed array, so that storing the message in the error callback needs no allocation; longer
    // text is cut to 255 characters.
    char message[256] = "";
    // Writing: values the protected part reads after setjmp, kept in memory.
    const uint8_t* rows = nullptr;
    // Distance between rows in memory, not in the file: an opaque ARGB picture 100 pixels wide has
    // 400 here although its file rows hold 300 bytes of colour.
    size_t rowBytes = 0;
    int colorType = 0;
    bool paletteTransparency = false;
    const PngEncoderSettings* encoder = nullptr;  // null: libpng's defaults

    // Works at whatever stage the setup stopped: a null `png` means there is nothing of libpng's
    // to free, and a null `info` is left out of the call. This lets every function throw without
    // cleaning up first.
    ~PngSession() {
        if (png != nullptr) {
            if (writing) {
                png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
            } else {
                png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
            }
        }
        if (file != nullptr) std::fclose(file);
    }
};

void OnPngError(png_structp png, png_const_charp message) {
    // The pointer is the session given to png_create_read_struct or png_create_write_struct. It is
    // separate from the I/O pointer, which is set later, so errors can be reported before any
    // callback is installed.
    auto* session = static_cast<PngSession*>(png_get_error_ptr(png));
    std::snprintf(session->message, sizeof session->message, "%s", message);
    png_longjmp(png, 1);
}

// Replaces libpng's default handler, which prints warnings to standard error.
void OnPngWarning(png_structp, png_const_charp) {}

void OnRead(png_structp png, png_bytep data, size_t length) {
    auto* s = static_cast<PngSession*>(png_get_io_ptr(png));
    if (s->input != nullptr) {
        // Compares against what is left instead of adding to the offset. With 100 bytes and
        // `inputAt` at 90, a request for 12 finds only 10 left and fails without copying anything.
        if (s->input->size() - s->inputAt >= length) {
            std::memcpy(data, s->input->data() + s->inputAt, length);
            s->inputAt += length;
            return;
        }
        s->fileProblem = "truncated file: it ends before the picture does";
        png_error(png, "read failed");
    }
    if (std::fread(data, 1, length, s->file) == length) return;
    // A short fread means either an error or the end of the file. Only ferror tells them apart,
    // and errno has a meaning only in the first case.
    s->fileProblem = std::ferror(s->file) ? std::string(std::strerror(errno))
                                          : "truncated file: it ends before the picture does";
    png_error(png, "read failed");
}

void OnWrite(png_structp png, png_bytep data, size_t length) {
    auto* s = static_cast<PngSession*>(png_get_io_ptr(png));
    // The memory path comes first because `file` is null when encoding into a buffer.
    if (s->buffer != nullptr) {
        // No exception may cross libpng's C frames: it ends the process.
        try {
            s->buffer->insert(s->buffer->end(), data, data + length);
        } catch (const std::bad_alloc&) {
            s->fileProblem = "out of memory";
            png_error(png, "write failed");
        }
        return;
    }
    if (std::fwrite(data, 1, length, s->file) == length) return;
    s->fileProblem = WriteErrorText(errno);
    png_error(png, "write failed");
}

void OnFlush(png_structp png) {
    auto* s = static_cast<PngSession*>(png_get_io_ptr(png));
    if (s->buffer != nullptr || std::fflush(s->file) == 0) return;
    s->fileProblem = WriteErrorText(errno);
    png_error(png, "write failed");
}

// What a failed libpng call means for the user.
std::string Problem(const PngSession& s) {
    // The callbacks' own text wins, because libpng then holds only the generic "read failed" or
    // "write failed".
    if (!s.fileProblem.empty()) return s.fileProblem;
    if (s.writing) return s.message;
    return std::string("damaged PNG file (") + s.message + ")";
}

ToolError FileFailure(const std::string& path, const std::string& what) {
    return Failure(path + ": " + what);
}

// Opens the file, checks the signature and reads the header.
void BeginRead(PngSession& s, const PngInput& input) {
    s.path = input.path();
    s.input = input.bytes();
    unsigned char signature[8];
    if (s.input != nullptr) {
        // The length test must come first, since png_sig_cmp reads 8 bytes.
        if (s.input->size() < 8 || png_sig_cmp(s.input->data(), 0, 8) != 0) {
            throw FileFailure(s.path, "not a PNG file");
        }
        s.inputAt = 8;
    } else {
        s.file = std::fopen(s.path.c_str(), "rb");
        if (s.file == nullptr) throw FileFailure(s.path, std::strerror(errno));
        if (std::fread(signature, 1, 8, s.file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
            throw FileFailure(s.path, "not a PNG file");
        }
    }
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, OnPngError, OnPngWarning);
    if (s.png == nullptr) throw FileFailure(s.path, "out of memory");
    s.info = png_create_info_struct(s.png);
    if (s.info == nullptr) throw FileFailure(s.path, "out of memory");
}

// Must run before rows are allocated, because the width and height come straight from the file's
// header.
void CheckSize(const PngSession& s, png_uint_32 width, png_uint_32 height) {
    if (width > static_cast<png_uint_32>(kMaxDimension) ||
        height > static_cast<png_uint_32>(kMaxDimension)) {
        throw FileFailure(s.path, std::to_string(width) + "x" + std::to_string(height) +
                                      " is larger than the limit of " +
                                      std::to_string(kMaxDimension) + " pixels a side");
    }
}

// Reads the transformed image, `rowBytes` a row, into `data`. Returns false on
// a libpng error (the message is in the session). Rows of a picture that is
// not interlaced are read one at a time into a buffer that doubles as it
// fills, so a file that ends early has cost only what it held.
template <typename T>
bool ReadRows(PngSession& s, std::vector<T>& data, size_t rowBytes, png_uint_32 height,
              int passes) {
    static_assert(sizeof(T) == 1 || sizeof(T) == 4, "bytes or pixels");
    // `rowBytes` counts bytes while the vector counts elements: a 1920-pixel ARGB row is 7680
    // bytes but 1920 elements.
    const size_t rowElements = rowBytes / sizeof(T);
    const size_t total = rowElements * height;
    std::vector<png_bytep> rows;
    // Interlaced passes return to rows already partly filled, so the whole picture is allocated
    // and its row pointers stay fixed while libpng reads.
    if (passes > 1) {
        data.assign(total, 0);
        rows.resize(height);
        for (png_uint_32 y = 0; y < height; ++y) {
            rows[y] = reinterpret_cast<png_bytep>(data.data() + rowElements * y);
        }
    } else {
        data.clear();
        // Starts with at most 1 MiB: 1048576 index bytes or 262144 pixels, less when the whole
        // picture is smaller.
        data.reserve(std::min<size_t>(total, (size_t{1} << 20) / sizeof(T)));
    }
    // Moves the jump target into this frame, because a jump to the caller's setjmp would skip the
    // destructor of `rows`. Once this function has returned the target is stale, so the callers
    // make no further libpng call that can raise an error; only the session's destructor follows.
    if (setjmp(png_jmpbuf(s.png))) return false;
    if (passes > 1) {
        png_read_image(s.png, rows.data());
    } else {
        for (png_uint_32 y = 0; y < height; ++y) {
            if (data.capacity() < data.size() + rowElements) {
                // For 1920x1080 pixels, 262144 elements hold 136 rows. Row 137 doubles the
                // capacity to 524288, then come 1048576 and finally 2073600, the exact total,
                // instead of 2097152.
                data.reserve(std::min(total, std::max(2 * data.capacity(), rowElements)));
            }
            data.resize(data.size() + rowElements);
            // The address is worked out anew for each row, since growing the vector may have moved
            // its data.
            png_read_row(s.png, reinterpret_cast<png_bytep>(data.data() + rowElements * y),
                         nullptr);
        }
    }
    // Reads on to the end chunk, so a file cut off after its last row still counts as failed.
    png_read_end(s.png, nullptr);
    return true;
}

}  // namespace

PngInput::PngInput(const std::string& path, uint64_t maxBytes) : path_(path) {
    struct stat st;
    // A path that stat cannot find also returns here without an error; the failure is reported
    // when BeginRead opens it.
    if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return;
    // Standard input is read where it is open: opening a FIFO again waits
    // for a writer, and its writer may have written everything and gone.
    int fd = -1;
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const size_t n = std::strlen(prefix);
        if (path.compare(0, n, prefix) == 0 && path.size() > n &&
            path.find_first_not_of("0123456789", n) == std::string::npos) {
            // A duplicate shares the read position of the original descriptor, and closing it
            // below leaves the original open. If duplicating fails, `fd` stays negative and the
            // path is opened by name instead.
            fd = fcntl(std::atoi(path.c_str() + n), F_DUPFD_CLOEXEC, 0);
        }
    }
    if (path == "/dev/stdin") fd = fcntl(0, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FileFailure(path, std::strerror(errno));
    piped_ = true;
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before any data arrived, so it is simply tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first because close may change errno.
            const int error = errno;
            close(fd);
            throw FileFailure(path, std::strerror(error));
        }
        if (n == 0) break;
        // Tested before the block is added, so `bytes_` never holds more than the limit; input of
        // exactly `maxBytes` is accepted.
        if (bytes_.size() + static_cast<size_t>(n) > maxBytes) {
            close(fd);
            char limit[32];
            // Prints the limit in GiB without trailing zeros: 1610612736 bytes become "1.5".
            std::snprintf(limit, sizeof limit, "%g", static_cast<double>(maxBytes) / (1 << 30));
            throw UsageError(path + ": more than " + limit +
                             " GiB to read, above the memory limit (--memory-limit raises it)");
        }
        bytes_.insert(bytes_.end(), buffer, buffer + n);
    }
    close(fd);
}

bool PngHasIndices(const PngInput& input) {
    PngSession s;
    BeginRead(s, input);
    // The jump target has to exist before the first libpng call that can fail. On an error,
    // control comes back here and the exception is thrown from C++ code, not through libpng's
    // frames.
    if (setjmp(png_jmpbuf(s.png))) throw FileFailure(s.path, Problem(s));
    png_set_read_fn(s.png, &s, OnRead);
    png_set_sig_bytes(s.png, 8);
    png_read_info(s.png, s.info);
    s.colorType = png_get_color_type(s.png, s.info);
    return s.colorType == PNG_COLOR_TYPE_PALETTE || s.colorType == PNG_COLOR_TYPE_GRAY;
}

void ReadPngSize(const std::string& path, uint32_t& width, uint32_t& height) {
    PngSession s;
    BeginRead(s, PngInput(path));
    if (setjmp(png_jmpbuf(s.png))) throw FileFailure(path, Problem(s));
    png_set_read_fn(s.png, &s, OnRead);
    png_set_sig_bytes(s.png, 8);
    png_read_info(s.png, s.info);
    width = png_get_image_width(s.png, s.info);
    height = png_get_image_height(s.png, s.info);
}

IndexedImage ReadIndexedPng(const PngInput& input, const PngSizeCheck& check) {
    PngSession s;
    BeginRead(s, input);
    const std::string& path = input.path();
    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0;
    png_colorp plte = nullptr;
    int plteCount = 0;
    png_bytep trans = nullptr;
    int transCount = 0;
    if (setjmp(png_jmpbuf(s.png))) throw FileFailure(path, Problem(s));
    png_set_read_fn(s.png, &s, OnRead);
    png_set_sig_bytes(s.png, 8);
    png_read_info(s.png, s.info);
    png_get_IHDR(s.png, s.info, &width, &height, &depth, &colorType, nullptr, nullptr, nullptr);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_get_PLTE(s.png, s.info, &plte, &plteCount);
        if (png_get_valid(s.png, s.info, PNG_INFO_tRNS)) {
            png_get_tRNS(s.png, s.info, &trans, &transCount, nullptr);
        }
        // Unpacks 1, 2 and 4-bit indices to one byte each without scaling them, so index 3 stays
        // 3.
        png_set_packing(s.png);
    } else if (colorType == PNG_COLOR_TYPE_GRAY) {
        // Unlike packing, this scales the level to the full range: level 1 of a 2-bit picture
        // becomes 85. 16-bit levels keep their high byte, so every grey index fits 0..255.
        png_set_expand_gray_1_2_4_to_8(s.png);
        png_set_strip_16(s.png);
    }
    // Gives 7 for an interlaced picture and 1 otherwise. It must be called before
    // png_read_update_info, which fixes the row layout for the conversions requested so far.
    const int passes = png_set_interlace_handling(s.png);
    png_read_update_info(s.png, s.info);

    if (colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_RGB_ALPHA) {
        throw FileFailure(path,
                          "a true-colour PNG has no palette; the palette effect needs a "
                          "palette (indexed) PNG, or --ramp to number its colours by lightness");
    }
    if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        throw FileFailure(path,
                          "a grey PNG with alpha has no palette; the palette effect needs a "
                          "palette (indexed) PNG, or --ramp to number its colours by lightness");
    }
    CheckSize(s, width, height);
    // Runs after the fixed limit and before any row buffer exists, so a refusal costs no picture
    // memory.
    if (check) check(width, height);

    IndexedImage image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        if (plte == nullptr || plteCount <= 0)
            throw FileFailure(path, "palette PNG without palette");
        image.paletteEntries = plteCount > 256 ? 256 : plteCount;
        for (int i = 0; i < 256; ++i) {
            // Fills all 256 slots by repeating the last colour, so an index beyond the file's
            // palette still finds a defined one. With 4 entries, slots 4 to 255 copy entry 3.
            int e = i < image.paletteEntries ? i : image.paletteEntries - 1;
            // The transparency chunk may be shorter than the palette; entries beyond it are
            // opaque. With 4 colours and 1 transparency value, only entry 0 takes its alpha from
            // the file.
            uint32_t alpha = (trans != nullptr && e < transCount) ? trans[e] : 0xFFu;
            image.palette[i] = alpha << 24 | uint32_t{plte[e].red} << 16 |
                               uint32_t{plte[e].green} << 8 | plte[e].blue;
        }
    } else {
        image.paletteEntries = 256;
        for (uint32_t i = 0; i < 256; ++i) image.palette[i] = 0xFF000000u | i << 16 | i << 8 | i;
    }
    // One byte per index after the conversions above, so a row takes `width` bytes.
    if (!ReadRows(s, image.indices, width, height, passes)) throw FileFailure(path, Problem(s));
    return image;
}

ArgbImage ReadArgbPng(const PngInput& input, const PngSizeCheck& check) {
    PngSession s;
    BeginRead(s, input);
    const std::string& path = input.path();
    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0;
    if (setjmp(png_jmpbuf(s.png))) throw FileFailure(path, Problem(s));
    png_set_read_fn(s.png, &s, OnRead);
    png_set_sig_bytes(s.png, 8);
    png_read_info(s.png, s.info);
    png_get_IHDR(s.png, s.info, &width, &height, &depth, &colorType, nullptr, nullptr, nullptr);
    // The conversions from here on bring every colour type to four 8-bit channels: palettes and
    // greys become RGB, a transparent colour becomes alpha, and a missing alpha is filled with
    // 0xFF.
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(s.png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(s.png);
    if (png_get_valid(s.png, s.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(s.png);
    png_set_strip_16(s.png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(s.png);
    }
    png_set_filler(s.png, 0xFF, PNG_FILLER_AFTER);  // no effect when alpha is present
    // Blue, green, red, alpha in memory reads as the word 0xAARRGGBB on a little-endian machine.
    png_set_bgr(s.png);
    const int passes = png_set_interlace_handling(s.png);
    png_read_update_info(s.png, s.info);
    CheckSize(s, width, height);
    // Confirms that the conversions gave 4 bytes a pixel. ReadRows sizes its buffer from that
    // figure, so a wider row would be written past its end.
    if (png_get_rowbytes(s.png, s.info) != static_cast<size_t>(width) * 4) {
        throw FileFailure(path, "unsupported PNG layout");
    }
    if (check) check(width, height);
    ArgbImage image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    if (!ReadRows(s, image.pixels, static_cast<size_t>(width) * 4, height, passes)) {
        throw FileFailure(path, Problem(s));
    }
    return image;
}

namespace {

void BeginWrite(PngSession& s) {
    // Set before anything can fail, so that the destructor frees a write structure and not a read
    // one.
    s.writing = true;
    s.file = std::fopen(s.path.c_str(), "wb");
    if (s.file == nullptr) throw FileFailure(s.path, std::strerror(errno));
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, OnPngError, OnPngWarning);
    if (s.png == nullptr) throw FileFailure(s.path, "out of memory");
    s.info = png_create_info_struct(s.png);
    if (s.info == nullptr) throw FileFailure(s.path, "out of memory");
}

void FinishWrite(PngSession& s) {
    FILE* file = s.file;
    // Cleared before closing, so the destructor does not close the file a second time when the
    // error below is thrown.
    s.file = nullptr;
    // Closing writes out what stdio still buffers, so a full disk may show only here.
    if (std::fclose(file) != 0) throw FileFailure(s.path, WriteErrorText(errno));
}

// Everything between setjmp and the end of the image reads only the session,
// which lives in memory, so a longjmp back here leaves nothing undefined.
bool WriteImage(PngSession& s) {
    // The height comes from the header, so png_set_IHDR must have been called before. The vector
    // is built ahead of setjmp, so it is intact after a jump and freed on return.
    std::vector<png_bytep> rows(s.info != nullptr ? png_get_image_height(s.png, s.info) : 0);
    for (size_t y = 0; y < rows.size(); ++y) {
        // libpng's interface takes non-const rows, but it converts a copy of each row and leaves
        // the picture unchanged.
        rows[y] = const_cast<png_bytep>(s.rows + s.rowBytes * y);
    }
    // Replaces the caller's jump target for the same reason as in ReadRows; after this returns,
    // callers only close the file or let the session be destroyed.
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_set_write_fn(s.png, &s, OnWrite, OnFlush);
    if (s.encoder != nullptr) {
        png_set_filter(s.png, PNG_FILTER_TYPE_BASE, s.encoder->filters);
        png_set_compression_level(s.png, s.encoder->level);
        png_set_compression_strategy(s.png, s.encoder->strategy);
    }
    png_write_info(s.png, s.info);
    // Only ARGB words need their red and blue swapped; palette indices are written as they are.
    if (s.colorType == PNG_COLOR_TYPE_RGB || s.colorType == PNG_COLOR_TYPE_RGB_ALPHA) {
        png_set_bgr(s.png);
    }
    if (s.colorType == PNG_COLOR_TYPE_RGB) png_set_filler(s.png, 0, PNG_FILLER_AFTER);
    png_write_image(s.png, rows.data());
    png_write_end(s.png, nullptr);
    return true;
}

}  // namespace

const char* PngCompressionName(PngCompression compression) {
    switch (compression) {
        case PngCompression::kFast:
            return "fast";
        case PngCompression::kDefault:
            return "default";
        case PngCompression::kSmall:
            return "small";
    }
    // Reached only for a value outside the enum.
    return "default";
}

PngEncoderSettings EncoderSettingsOf(PngCompression compression) {
    // Measured on 1080p frames of both effects (bench/render_png_bench.cpp):
    // one filter for every row saves libpng trying all five, and zlib's low
    // levels search a fraction of level 6's matches: the Up filter at level 2
    // writes a frame 4-5x faster in files 26-32 % larger, at level 1 a little
    // faster still, 32-38 % larger. (Paeth with the run-length strategy gave
    // smaller files, 13-16 % larger, at only about 3x.)
    switch (compression) {
        case PngCompression::kFast:
            return {PNG_FILTER_UP, 1, Z_DEFAULT_STRATEGY};
        case PngCompression::kDefault:
            return {PNG_FILTER_UP, 2, Z_DEFAULT_STRATEGY};
        case PngCompression::kSmall:
            break;
    }
    // libpng's own choice for true-colour rows.
    return {PNG_ALL_FILTERS, 6, Z_FILTERED};
}

void EncodeArgbPng(const ArgbImage& image, const PngEncoderSettings& settings,
                   const std::string& name, std::vector<uint8_t>& bytes) {
    bool opaque = true;
    // A single pixel such as 0x80FF0000 makes the whole file RGBA; an alpha of 0xFF everywhere
    // saves the fourth channel.
    for (uint32_t p : image.pixels) opaque = opaque && (p >> 24) == 0xFF;
    bytes.clear();
    PngSession s;
    s.path = name;
    s.writing = true;
    s.buffer = &bytes;
    s.encoder = &settings;
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, OnPngError, OnPngWarning);
    if (s.png == nullptr) throw FileFailure(name, "out of memory");
    s.info = png_create_info_struct(s.png);
    if (s.info == nullptr) throw FileFailure(name, "out of memory");
    s.colorType = opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA;
    s.rows = reinterpret_cast<const uint8_t*>(image.pixels.data());
    s.rowBytes = static_cast<size_t>(image.width) * 4;  // the filler drops the alpha byte
    // Covers png_set_IHDR, which rejects sizes such as a zero width before WriteImage sets its own
    // target.
    if (setjmp(png_jmpbuf(s.png))) throw FileFailure(name, Problem(s));
    png_set_IHDR(s.png, s.info, image.width, image.height, 8, s.colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!WriteImage(s)) throw FileFailure(name, Problem(s));
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw FileFailure(path, std::strerror(errno));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Kept because fclose may overwrite errno. The error of fclose is used only when the write
    // itself succeeded, so the first failure is the one reported.
    int error = errno;
    const bool closed = std::fclose(file) == 0;
    if (!closed && written) error = errno;
    if (!written || !closed) throw FileFailure(path, WriteErrorText(error));
}

void WriteArgbPng(const std::string& path, const ArgbImage& image, PngCompression compression) {
    std::vector<uint8_t> bytes;
    // Encodes fully before the file is opened, since opening truncates it: a failed encoding
    // leaves an existing file at `path` untouched.
    EncodeArgbPng(image, EncoderSettingsOf(compression), path, bytes);
    WriteFileBytes(path, bytes);
}

void WriteIndexedPng(const std::string& path, const IndexedImage& image) {
    // Clamped to what a PNG palette can hold: 0 becomes 1 and 300 becomes 256.
    const int entries =
        image.paletteEntries < 1 ? 1 : (image.paletteEntries > 256 ? 256 : image.paletteEntries);
    png_color plte[256];
    png_byte trans[256];
    PngSession s;
    for (int i = 0; i < entries; ++i) {
        uint32_t c = image.palette[i];
        // Splits 0xAARRGGBB by shifting and keeping the low byte: 0x80123456 gives red 0x12, green
        // 0x34, blue 0x56 and alpha 0x80.
        plte[i].red = static_cast<png_byte>(c >> 16);
        plte[i].green = static_cast<png_byte>(c >> 8);
        plte[i].blue = static_cast<png_byte>(c);
        trans[i] = static_cast<png_byte>(c >> 24);
        s.paletteTransparency = s.paletteTransparency || trans[i] != 0xFF;
    }
    s.path = path;
    BeginWrite(s);
    s.colorType = PNG_COLOR_TYPE_PALETTE;
    s.rows = image.indices.data();
    // One byte per index at depth 8. WriteImage finds rows by offset, so `indices` must hold width
    // times height bytes.
    s.rowBytes = static_cast<size_t>(image.width);
    if (setjmp(png_jmpbuf(s.png))) throw FileFailure(path, Problem(s));
    png_set_IHDR(s.png, s.info, image.width, image.height, 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(s.png, s.info, plte, entries);
    if (s.paletteTransparency) png_set_tRNS(s.png, s.info, trans, entries, nullptr);
    if (!WriteImage(s)) throw FileFailure(path, Problem(s));
    // Needed on success: the destructor would also close the file, but would ignore a failure to
    // write the last buffered bytes.
    FinishWrite(s);
}

}  // namespace glint::render

// One client of both effects, built unchanged for every platform: it renders a
// table of configurations and prints one line per configuration with the status
// and an FNV-1a digest of every frame. The lines of glintfx.dll under Wine and of
// libglintfx.so must be the same bytes, and the same as the committed reference
// (frames_packed.txt for the packed path, frames_scalar.txt for the scalar one).
//
//   frames_client --library FILE [--expect FILE] [--out FILE]
//   frames_client --com [--expect FILE] [--out FILE]          (Windows)
//
// loads the server (LoadLibrary on Windows, dlopen elsewhere) and goes through
// its exported DllGetClassObject, as COM does behind CoCreateInstance. With
// --com it asks COM for the registered class instead (CoGetClassObject, in
// process), so that COM picks the server of this program's bitness. Built with
// GLINTFX_FRAMES_LINKED the server is linked in instead, so that the test
// programs' flags --glintfx-scalar and --glintfx-kernel=NAME can force the
// processor probe and the packed kernel.
//
// The program also checks what Initialize does to the process's rand(): on
// Windows it is reseeded and left 1536 draws past the seed, elsewhere it goes on
// undisturbed. Exit status 0 when every check held, 1 otherwise, 2 for bad usage.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/com_ptr.h"
#include "client/server.h"
#include "glintfx.h"
#ifdef GLINTFX_FRAMES_LINKED
#include "tests/support/kernel_select.h"
#include "tests/support/linked_server.h"
#endif

namespace {

constexpr int kWidth = 61, kHeight = 37;
constexpr uint32_t kFrames[] = {0, 13, 0x10005};
constexpr uint32_t kColorKey = 0x00FF00FF;

int g_failures = 0;

void Fail(const std::string& what) {
    std::fprintf(stderr, "frames_client: %s\n", what.c_str());
    ++g_failures;
}

// ------------------------------------------------------------ the server

using glint::client::ComPtr;

glint::client::Server g_server;

#if defined(_WIN32) && !defined(GLINTFX_FRAMES_LINKED)
bool g_com = false;
// The registered server's class factory, as CoCreateInstance finds it.
HRESULT STDAPICALLTYPE ComClassObject(REFCLSID clsid, REFIID iid, void** out) {
    return CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, iid, out);
}
#endif

bool StartServer(const char* path) {
#if defined(_WIN32) && !defined(GLINTFX_FRAMES_LINKED)
    if (g_com) {
        if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return false;
        g_server.Linked(ComClassObject, nullptr);
        return true;
    }
#endif
#ifdef GLINTFX_FRAMES_LINKED
    (void)path;
    glint::test::StartLinkedServer();
    g_server.Linked(glint::test::LinkedGetClassObject(), glint::test::LinkedCanUnloadNow());
    return true;
#else
    const std::string failure = g_server.Load(path);
    if (!failure.empty()) std::fprintf(stderr, "frames_client: %s\n", failure.c_str());
    return failure.empty();
#endif
}
void StopServer() {
#ifdef GLINTFX_FRAMES_LINKED
    glint::test::StopLinkedServer();
#else
    g_server.Unload();
#ifdef _WIN32
    if (g_com) CoUninitialize();
#endif
#endif
}

#ifndef GLINTFX_FRAMES_LINKED
// The loaded library's own report of the kernel in force. glintfx.dll exports
// its four entry points only, so it has none; libglintfx.so names what
// GLINTFX_KERNEL asked for, and what it runs.
bool CheckKernelReport() {
    const std::string report = g_server.KernelReport();
#ifdef _WIN32
    if (report.empty()) return true;
    std::fprintf(stderr, "frames_client: glintfx.dll exports a kernel report: %s\n",
                 report.c_str());
    return false;
#else
    std::fprintf(stderr, "frames_client: kernel %s\n", report.c_str());
    const std::string choice = report.substr(0, report.find(';'));
    const char* env = std::getenv("GLINTFX_KERNEL");
    const std::string asked = env ? env : "";
    bool ok;
    if (asked.empty())
        ok = choice.rfind("automatic", 0) == 0;
    else if (asked == "scalar")
        ok = choice == "scalar requested: scalar";
    else
        ok = choice.rfind(asked + " requested", 0) == 0;
    if (!ok) std::fprintf(stderr, "frames_client: the report does not name the request\n");
    return ok;
#endif
}
#endif

template <class Effect>
ComPtr<Effect> CreateEffect() {
    ComPtr<Effect> effect;
    const std::string failure = g_server.CreateEffect(&effect);
    if (!failure.empty()) std::fprintf(stderr, "frames_client: %s\n", failure.c_str());
    return effect;
}

// --------------------------------------------------------------- images

// FNV-1a over the frame's pixels, each as its four little-endian bytes.
uint64_t Digest(const std::vector<uint32_t>& pixels) {
    uint64_t h = 0xcbf29ce484222325u;
    for (uint32_t p : pixels)
        for (int byte = 0; byte < 4; ++byte) {
            h ^= (p >> (8 * byte)) & 0xFF;
            h *= 0x100000001b3u;
        }
    return h;
}

uint32_t Mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    return x ^ (x >> 16);
}

// Palette indices with gradients and a hash, so that every index occurs.
std::vector<uint8_t> IndexImage() {
    std::vector<uint8_t> image(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            image[y * kWidth + x] = static_cast<uint8_t>(
                x * 4 + y * 3 + ((Mix(static_cast<uint32_t>(y * kWidth + x)) & 7) << 4));
    return image;
}

// 256 distinct colours, each naming its index.
std::vector<uint32_t> Palette() {
    std::vector<uint32_t> palette(256);
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = 0xFF000000u | (i << 16) | ((255u - i) << 8) | ((i * 37u) & 0xFFu);
    return palette;
}

// A background with windows in the colour key (high byte varied: the key
// compares colours only), everything else a hash.
std::vector<uint32_t> Background() {
    std::vector<uint32_t> image(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t i = static_cast<uint32_t>(y * kWidth + x);
            const bool window = ((x / 5 + y / 4) % 3) == 0;
            image[i] = window ? (kColorKey | (Mix(i) & 0xFF000000u)) : (Mix(i + 77) & 0xFFFEFFFFu);
        }
    return image;
}

// Every pixel different, so that a displaced pixel tells where it came from.
std::vector<uint32_t> SourceImage() {
    std::vector<uint32_t> image(kWidth * kHeight);
    for (uint32_t i = 0; i < image.size(); ++i) image[i] = Mix(i * 2654435761u + 1);
    return image;
}

// Written out by hand: the run-times' printf families disagree on 64-bit and
// padded conversions.
std::string Hex(uint64_t value, int digits) {
    std::string text(static_cast<size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4) text[i] = "0123456789abcdef"[value & 15];
    return text;
}

// ------------------------------------------------------- configurations

struct Rect {
    int32_t left, top, right, bottom;  // right < 0: the whole frame
};
constexpr Rect kWhole = {0, 0, -1, 0};

struct PaletteCase {
    uint32_t seed;
    int32_t type, octaves, amplitude;
    int32_t scaleX, scaleY, scaleTime, driftX, driftY, indexOffset;
    int32_t transparency;
    Rect rect;
};

// Seeds across the 32 bits, every type, one to eight octaves (and 97 and the
// largest count), scale exponents from 0 to 17, drifts both ways, both
// transparency modes, rectangles.
const PaletteCase kPaletteCases[] = {
    {1, 17, 4, 8, 3, 3, 3, 0, 2, 0, 0, kWhole},
    {7, 17, 1, 12, 2, 2, 1, 1, 0, 0, 0, kWhole},
    {12345, 18, 6, 9, 4, 3, 2, -3, 5, 20, 0, kWhole},
    {0xFFFFFFFF, 18, 3, 6, 1, 1, 0, 7, -7, -40, 0, kWhole},
    {99, 1, 1, 10, 3, 3, 3, 0, 0, 0, 0, kWhole},
    {0x80000063, 2, 1, 7, 5, 2, 4, 2, 2, 0, 0, {5, 3, 50, 30}},
    {4242, 17, 8, 14, 0, 0, 0, 0, 0, 0, 0, kWhole},
    {65535, 17, 3, 12, 17, 3, 2, 0, 1, 0, 0, kWhole},
    {31337, 18, 5, 32, 6, 6, 5, -1, -1, 0, 0, {0, 0, 61, 1}},
    {2024, 17, 5, 8, 3, 4, 3, 1, 1, 0, 1, kWhole},
    {2024, 18, 2, 10, 2, 2, 2, -1, 3, 5, 1, {10, 4, 40, 33}},
    {31, 1, 1, 0, 3, 3, 3, 0, 0, 0, 1, kWhole},
    {31, 2, 1, 6, 3, 3, 3, 0, 0, 0, 1, kWhole},
    {0x7FFFFFFF, 17, 4, 0, 3, 3, 3, 4, 4, 9, 0, kWhole},
    {271828, 18, 7, 11, 2, 5, 1, 16, -16, -3, 1, {60, 36, 61, 37}},
    // the largest octave count, y rising through 0, both transparency modes
    {42, 17, 0x7FFFFFFF, 9, 2, 2, 3, 1, -1, 0, 0, kWhole},
    {42, 18, 0x7FFFFFFF, 9, 2, 2, 3, 1, -1, 0, 1, kWhole},
    {2, 17, 97, 9, 2, 2, 3, 1, -1, 0, 1, kWhole},
};

struct DisplacementCase {
    uint32_t seed;
    int32_t type, octaves, amplitudeU, amplitudeV, offsetU, offsetV;
    int32_t scales[6];  // uX, uY, uTime, vX, vY, vTime
    int32_t drifts[4];  // uX, uY, vX, vY
    Rect rect;
};

// Both fields, either field alone (amplitude 0 switches one off) and none.
const DisplacementCase kDisplacementCases[] = {
    {7, 18, 3, 6, 6, 0, 0, {5, 5, 4, 5, 5, 4}, {1, 0, 0, 1}, kWhole},
    {1, 17, 1, 4, 4, 0, 0, {3, 3, 2, 3, 3, 2}, {0, 0, 0, 0}, kWhole},
    {12345, 18, 5, 8, 0, 0, 0, {4, 3, 3, 2, 2, 2}, {2, -1, 0, 0}, kWhole},
    {0xFFFFFFFF, 17, 2, 0, 7, 0, 0, {2, 2, 2, 4, 4, 1}, {0, 0, -3, 2}, kWhole},
    {99, 1, 1, 5, 5, 3, -2, {3, 3, 2, 4, 4, 3}, {0, 0, 0, 0}, {8, 6, 44, 30}},
    {0x80000063, 2, 1, 6, 6, 0, 0, {1, 1, 0, 1, 1, 0}, {5, 5, 5, 5}, kWhole},
    {4242, 18, 7, 5, 4, -20, 15, {2, 2, 1, 6, 1, 5}, {3, -2, -1, 4}, kWhole},
    {2024, 18, 4, 32, 32, 0, 0, {5, 5, 5, 5, 5, 5}, {0, 0, 0, 0}, kWhole},
    {31, 18, 3, 0, 0, 5, 5, {3, 3, 3, 3, 3, 3}, {1, 1, 1, 1}, kWhole},
    {65535, 18, 3, 7, 7, 0, 0, {17, 3, 2, 3, 17, 2}, {0, 1, 1, 0}, {0, 10, 61, 20}},
    {0x7FFFFFFF, 17, 8, 6, 3, -7, 0, {0, 0, 0, 0, 0, 0}, {16, -16, -16, 16}, kWhole},
    {42, 18, 0x7FFFFFFF, 4, 4, 0, 0, {3, 3, 2, 3, 3, 2}, {1, -1, 0, 1}, kWhole},
    {2, 18, 97, 5, 5, 0, 0, {3, 3, 2, 3, 3, 2}, {1, -1, 0, 1}, kWhole},
};

std::vector<std::string> g_lines;

GlintRect ToGlint(const Rect& r) {
    GlintRect g;
    g.left = r.left;
    g.top = r.top;
    g.right = r.right < 0 ? kWidth : r.right;
    g.bottom = r.right < 0 ? kHeight : r.bottom;
    return g;
}

std::string RectText(const Rect& r) {
    if (r.right < 0) return "whole";
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
}

// Renders kFrames into a frame prefilled with a fixed pattern (pixels outside
// the rectangle keep it) and appends the statuses and digests.
template <class RenderFn>
std::string RenderFrames(RenderFn render) {
    std::string text;
    for (uint32_t frame : kFrames) {
        std::vector<uint32_t> out(kWidth * kHeight, 0x5A5A5A5Au);
        const HRESULT hr = render(frame, out.data());
        text += " " + Hex(static_cast<uint32_t>(hr), 8) + ":" + Hex(Digest(out), 16);
    }
    return text;
}

// A configuration call that must succeed; its failure becomes part of the line.
bool Ok(HRESULT hr, const char* call, std::string& line) {
    if (SUCCEEDED(hr)) return true;
    line += std::string(" ") + call + "=" + Hex(static_cast<uint32_t>(hr), 8);
    return false;
}

void RunPaletteCases() {
    const std::vector<uint8_t> indices = IndexImage();
    const std::vector<uint32_t> palette = Palette(), background = Background();
    for (const PaletteCase& c : kPaletteCases) {
        std::string line =
            "palette seed=" + Hex(c.seed, 8) + " type=" + std::to_string(c.type) +
            " octaves=" + std::to_string(c.octaves) + " amplitude=" + std::to_string(c.amplitude) +
            " scale=" + std::to_string(c.scaleX) + "," + std::to_string(c.scaleY) + "," +
            std::to_string(c.scaleTime) + " drift=" + std::to_string(c.driftX) + "," +
            std::to_string(c.driftY) + " offset=" + std::to_string(c.indexOffset) +
            " transparency=" + std::to_string(c.transparency) + " rect=" + RectText(c.rect) + " :";
        ComPtr<IPaletteNoiseEffect> fx = CreateEffect<IPaletteNoiseEffect>();
        if (!fx) {
            Fail("no palette-noise effect");
            continue;
        }
        const GlintRect rect = ToGlint(c.rect);
        const bool ready =
            Ok(fx->Initialize(c.seed, c.type, 0), "Initialize", line) &&
            Ok(fx->SetSourceFormat(kWidth, kHeight, 8), "SetSourceFormat", line) &&
            Ok(fx->SetOutputFormat(kWidth, kHeight, 32), "SetOutputFormat", line) &&
            Ok(fx->SetPalette(1024, palette.data()), "SetPalette", line) &&
            Ok(fx->SetBackground(background.data(), kWidth, kHeight, 32), "SetBackground", line) &&
            Ok(fx->SetColorKey(kColorKey), "SetColorKey", line) &&
            Ok(fx->SetTransparencyMode(c.transparency), "SetTransparencyMode", line) &&
            Ok(fx->SetAmplitude(c.amplitude), "SetAmplitude", line) &&
            Ok(fx->SetIndexOffset(c.indexOffset), "SetIndexOffset", line) &&
            Ok(fx->SetDrift(c.driftX, c.driftY), "SetDrift", line) &&
            Ok(fx->SetScaleShifts(c.scaleX, c.scaleY, c.scaleTime), "SetScaleShifts", line) &&
            Ok(fx->SetOctaves(c.octaves), "SetOctaves", line) &&
            Ok(fx->SetRect(&rect), "SetRect", line);
        if (ready)
            line += RenderFrames([&](uint32_t frame, uint32_t* out) {
                return fx->Render(frame, out, kWidth * 4, indices.data(), kWidth);
            });
        g_lines.push_back(line);
    }
}

void RunDisplacementCases() {
    const std::vector<uint32_t> source = SourceImage();
    for (const DisplacementCase& c : kDisplacementCases) {
        const int32_t* s = c.scales;
        const int32_t* d = c.drifts;
        std::string line =
            "displacement seed=" + Hex(c.seed, 8) + " type=" + std::to_string(c.type) +
            " octaves=" + std::to_string(c.octaves) + " amplitude=" + std::to_string(c.amplitudeU) +
            "," + std::to_string(c.amplitudeV) + " offset=" + std::to_string(c.offsetU) + "," +
            std::to_string(c.offsetV) + " scale=";
        for (int i = 0; i < 6; ++i) line += (i ? "," : "") + std::to_string(s[i]);
        line += " drift=";
        for (int i = 0; i < 4; ++i) line += (i ? "," : "") + std::to_string(d[i]);
        line += " rect=" + RectText(c.rect) + " :";
        ComPtr<IDisplacementEffect> fx = CreateEffect<IDisplacementEffect>();
        if (!fx) {
            Fail("no displacement effect");
            continue;
        }
        const GlintRect rect = ToGlint(c.rect);
        const bool ready =
            Ok(fx->Initialize(c.seed, c.type, 0), "Initialize", line) &&
            Ok(fx->SetSourceFormat(kWidth, kHeight, 32), "SetSourceFormat", line) &&
            Ok(fx->SetOutputFormat(kWidth, kHeight, 32), "SetOutputFormat", line) &&
            Ok(fx->SetAmplitude(c.amplitudeU, c.amplitudeV), "SetAmplitude", line) &&
            Ok(fx->SetDisplacementOffset(c.offsetU, c.offsetV), "SetDisplacementOffset", line) &&
            Ok(fx->SetDrift(d[0], d[1], d[2], d[3]), "SetDrift", line) &&
            Ok(fx->SetScaleShifts(s[0], s[1], s[2], s[3], s[4], s[5]), "SetScaleShifts", line) &&
            Ok(fx->SetOctaves(c.octaves), "SetOctaves", line) &&
            Ok(fx->SetRect(&rect), "SetRect", line);
        if (ready)
            line += RenderFrames([&](uint32_t frame, uint32_t* out) {
                return fx->Render(frame, out, kWidth * 4, source.data(), kWidth * 4);
            });
        g_lines.push_back(line);
    }
}

// What Initialize leaves of the process's generator.
void CheckProcessGenerator() {
    ComPtr<IPaletteNoiseEffect> palette = CreateEffect<IPaletteNoiseEffect>();
    ComPtr<IDisplacementEffect> displacement = CreateEffect<IDisplacementEffect>();
    if (!palette || !displacement) {
        Fail("no effects for the generator check");
        return;
    }
    for (int which = 0; which < 2; ++which) {
        const uint32_t seed = which ? 977u : 4242u;
        std::srand(555);
        std::vector<int> undisturbed;
        for (int i = 0; i < 3; ++i) undisturbed.push_back(std::rand());
        std::srand(555);
        std::rand();
        const HRESULT hr =
            which ? displacement->Initialize(seed, 18, 0) : palette->Initialize(seed, 17, 0);
        if (FAILED(hr)) Fail("Initialize failed");
        const int next = std::rand();
#ifdef _WIN32
        // The DLL reseeds the run-time's generator: next is draw 1537 after srand(seed).
        std::srand(seed);
        for (int i = 0; i < 1536; ++i) std::rand();
        if (next != std::rand())
            Fail(std::string(which ? "displacement" : "palette") +
                 " Initialize did not leave rand() 1536 draws past the seed");
#else
        if (next != undisturbed[1])
            Fail(std::string(which ? "displacement" : "palette") +
                 " Initialize disturbed the process's rand()");
#endif
    }
}

bool ReadLines(const char* path, std::vector<std::string>& lines) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();  // a checkout with CRLF
        lines.push_back(line);
        start = end + 1;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef GLINTFX_FRAMES_LINKED
    const glint::test::KernelFlags flags = glint::test::ApplyKernelFlags(&argc, argv);
    if (!flags.ok) return 2;
    if (!flags.supported) {
        if (!glint::test::ReportMatchesRequest(flags)) return 1;
        std::printf("requested packed kernel not supported here: skipped\n");
        return glint::test::kSkipReturnCode;
    }
    if (!glint::test::RequestInForce(flags)) return 1;
    std::fprintf(stderr, "frames_client: kernel %s\n", glint::test::ActiveKernelName());
#endif
    const char* library = nullptr;
    const char* expect = nullptr;
    const char* outPath = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 < argc && arg == "--library")
            library = argv[++i];
        else if (i + 1 < argc && arg == "--expect")
            expect = argv[++i];
        else if (i + 1 < argc && arg == "--out")
            outPath = argv[++i];
#if defined(_WIN32) && !defined(GLINTFX_FRAMES_LINKED)
        else if (arg == "--com")
            g_com = true;
#endif
        else {
#ifdef _WIN32
            std::fprintf(stderr, "usage: %s --library FILE|--com [--expect FILE] [--out FILE]\n",
                         argv[0]);
#else
            std::fprintf(stderr, "usage: %s --library FILE [--expect FILE] [--out FILE]\n",
                         argv[0]);
#endif
            return 2;
        }
    }
#ifndef GLINTFX_FRAMES_LINKED
#ifdef _WIN32
    if (!library && !g_com) {
        std::fprintf(stderr, "frames_client: --library or --com is required\n");
        return 2;
    }
#else
    if (!library) {
        std::fprintf(stderr, "frames_client: --library is required\n");
        return 2;
    }
#endif
#endif
    if (!StartServer(library)) {
        std::fprintf(stderr, "frames_client: cannot load the server %s\n",
                     library ? library : "(registered class)");
        return 1;
    }
#ifndef GLINTFX_FRAMES_LINKED
    if (!CheckKernelReport()) return 1;
#endif
    RunPaletteCases();
    RunDisplacementCases();
    CheckProcessGenerator();
    StopServer();

    std::string text;
    for (const std::string& line : g_lines) text += line + "\n";
    std::fputs(text.c_str(), stdout);
    if (outPath) {
        FILE* f = std::fopen(outPath, "wb");
        if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size())
            Fail(std::string("cannot write ") + outPath);
        if (f) std::fclose(f);
    }
    if (expect) {
        std::vector<std::string> expected;
        if (!ReadLines(expect, expected)) {
            Fail(std::string("cannot read ") + expect);
        } else {
            for (size_t i = 0; i < expected.size() || i < g_lines.size(); ++i) {
                const std::string want = i < expected.size() ? expected[i] : "(no line)";
                const std::string got = i < g_lines.size() ? g_lines[i] : "(no line)";
                if (want == got) continue;
                Fail("line " + std::to_string(i + 1) + " differs from " + expect +
                     "\n  expected: " + want + "\n  rendered: " + got);
            }
        }
    }
    if (g_failures) std::fprintf(stderr, "frames_client: %d check(s) failed\n", g_failures);
    return g_failures ? 1 : 0;
}

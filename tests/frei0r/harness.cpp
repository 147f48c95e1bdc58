/*
 * Lets a test obtain the same frame in two ways and compare them. One way loads a built plugin and
 * drives it through its C functions as a host would, and the other renders through the effect
 * interfaces of the server linked into this program. Both take pixels as 32-bit words, usually
 * from the generated test image, and their results meet in the frame comparison. A render that
 * fails gives an empty vector, so callers check for that before comparing. The rest runs shell
 * commands and FFmpeg, and handles raw frames and temporary folders.
 */
#include "tests/frei0r/harness.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "plugins/frei0r/effect_client.h"
#include "plugins/frei0r/pixels.h"
#include "server/exports.h"

namespace glint::test {
namespace {

// The renders made here use the server linked into the test program, which is
// started and stopped the way a program that links it statically does.
class ServerModule : public testing::Environment {
  public:
    void SetUp() override { DllMain(nullptr, platform::kProcessAttach, nullptr); }
    void TearDown() override { DllMain(nullptr, platform::kProcessDetach, nullptr); }
};
// Registered during static initialization, so it is in place before the tests run. GoogleTest
// takes ownership of the environment and deletes it.
testing::Environment* const kServerModule = testing::AddGlobalTestEnvironment(new ServerModule);

}  // namespace

// Either every function is resolved and f0r_init has run, or handle_ ends up null and error_ says
// why. Check Loaded() before calling through the function pointers: after a partial failure some
// of them still hold addresses in the closed library.
Frei0rPlugin::Frei0rPlugin(const std::string& path) {
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a test, and
    // RTLD_LOCAL keeps the plugin's symbols from serving libraries loaded later.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        error_ = dlerror();
        return;
    }
    auto resolve = [this](auto& fn, const char* name) {
        // decltype(fn) is a reference to a function pointer, so the reference is stripped to get
        // the type to cast to. This lets one lambda serve all the signatures.
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(Symbol(name));
        // Appends instead of returning, so one failed load names every missing function.
        if (!fn) error_ += std::string("missing ") + name + "; ";
    };
    resolve(init, "f0r_init");
    resolve(deinit, "f0r_deinit");
    resolve(get_plugin_info, "f0r_get_plugin_info");
    resolve(get_param_info, "f0r_get_param_info");
    resolve(construct, "f0r_construct");
    resolve(destruct, "f0r_destruct");
    resolve(set_param_value, "f0r_set_param_value");
    resolve(get_param_value, "f0r_get_param_value");
    resolve(update, "f0r_update");
    if (!error_.empty()) {
        dlclose(handle_);
        handle_ = nullptr;
        return;
    }
    init();
}

// f0r_deinit has to run while the library is still mapped. Instances must be gone by then, which
// holds when they are declared after their plugin.
Frei0rPlugin::~Frei0rPlugin() {
    if (!handle_) return;
    deinit();
    dlclose(handle_);
}

void* Frei0rPlugin::Symbol(const char* name) const {
    return dlsym(handle_, name);
}

// The plugin must outlive this object, which keeps only a reference to it. A refused size leaves
// instance_ null, so tests check get() before rendering.
Frei0rInstance::Frei0rInstance(const Frei0rPlugin& plugin, unsigned width, unsigned height)
    : plugin_(plugin),
      instance_(plugin.construct(width, height)),
      pixels_(static_cast<size_t>(width) * height) {}

Frei0rInstance::~Frei0rInstance() {
    if (instance_) plugin_.destruct(instance_);
}

void Frei0rInstance::SetNumber(int index, double value) {
    // frei0r passes a parameter as an untyped pointer; numbers and booleans both travel as a
    // double, so this serves both kinds.
    plugin_.set_param_value(instance_, &value, index);
}

void Frei0rInstance::SetColor(int index, f0r::Color value) {
    f0r_param_color_t c{value.r, value.g, value.b};
    plugin_.set_param_value(instance_, &c, index);
}

double Frei0rInstance::GetNumber(int index) {
    // Lies outside every parameter range, so a plugin that writes nothing is noticed by the
    // caller's comparison.
    double value = -12345.0;
    plugin_.get_param_value(instance_, &value, index);
    return value;
}

f0r::Color Frei0rInstance::GetColor(int index) {
    f0r_param_color_t c{-1, -1, -1};
    plugin_.get_param_value(instance_, &c, index);
    return {c.r, c.g, c.b};
}

std::vector<uint32_t> Frei0rInstance::Update(double time, const std::vector<uint32_t>& in) {
    // The fill pattern makes pixels that the plugin fails to write show up as differences. The
    // input must hold at least pixels_ pixels, which is not checked here.
    std::vector<uint32_t> out(pixels_, 0x5A5A5A5Au);
    plugin_.update(instance_, time, in.data(), out.data());
    return out;
}

namespace {

// The caller owns the reference.
template <class Effect>
Effect* MakeEffect(REFIID) {
    client::ComPtr<Effect> effect;
    // release() gives the pointer up without dropping its reference, so the effect survives the
    // end of the smart pointer's scope.
    return f0r::CreateEffect(&effect) ? effect.release() : nullptr;
}

}  // namespace

f0r::Gradient GradientOf(const PaletteSettings& s) {
    f0r::Gradient g{};
    std::memcpy(g.shadow, s.shadow, 3);
    std::memcpy(g.midtone, s.midtone, 3);
    std::memcpy(g.highlight, s.highlight, 3);
    g.threeColors = s.threeColors;
    return g;
}

std::vector<uint32_t> RenderDisplacement(const DisplacementSettings& s, int width, int height,
                                         const std::vector<uint32_t>& in, uint32_t frame) {
    std::vector<uint32_t> out(in.size(), 0x5A5A5A5Au);
    IDisplacementEffect* fx = MakeEffect<IDisplacementEffect>(IID_IDisplacementEffect);
    if (!fx) return {};
    // The chain stops at the first failing call, and the effect is released either way. The drift
    // and scale values are passed twice, once for each field, while amplitude and offset have
    // separate U and V values. Pitches are in bytes, four per pixel.
    const bool ok = SUCCEEDED(fx->Initialize(s.seed, GLINTFX_EFFECT_TYPE_18, 0)) &&
                    SUCCEEDED(fx->SetSourceFormat(width, height, 32)) &&
                    SUCCEEDED(fx->SetOutputFormat(width, height, 32)) &&
                    SUCCEEDED(fx->SetAmplitude(s.amplitudeU, s.amplitudeV)) &&
                    SUCCEEDED(fx->SetDisplacementOffset(s.offsetU, s.offsetV)) &&
                    SUCCEEDED(fx->SetDrift(s.driftX, s.driftY, s.driftX, s.driftY)) &&
                    SUCCEEDED(fx->SetScaleShifts(s.scaleX, s.scaleY, s.scaleTime, s.scaleX,
                                                 s.scaleY, s.scaleTime)) &&
                    SUCCEEDED(fx->SetOctaves(s.octaves)) &&
                    SUCCEEDED(fx->Render(frame, out.data(), width * 4, in.data(), width * 4));
    fx->Release();
    if (!ok) return {};
    return out;
}

std::vector<uint32_t> RenderPalette(const PaletteSettings& s, int width, int height,
                                    const std::vector<uint32_t>& in, uint32_t frame) {
    std::vector<uint32_t> out(in.size(), 0x5A5A5A5Au);
    std::vector<uint8_t> luma(in.size()), alpha(in.size());
    // The effect takes an 8-bit index image, so the colour input is split: luma becomes the index
    // and alpha is set aside until after the render.
    f0r::SplitLumaAlpha(in.data(), in.size(), luma.data(), alpha.data());
    uint8_t palette[f0r::kPaletteBytes];
    f0r::BuildGradientPalette(GradientOf(s), palette);
    IPaletteNoiseEffect* fx = MakeEffect<IPaletteNoiseEffect>(IID_IPaletteNoiseEffect);
    if (!fx) return {};
    // The source pitch is width, at one byte per index, while the output pitch is width * 4.
    const bool ok = SUCCEEDED(fx->Initialize(s.seed, GLINTFX_EFFECT_TYPE_17, 0)) &&
                    SUCCEEDED(fx->SetSourceFormat(width, height, 8)) &&
                    SUCCEEDED(fx->SetOutputFormat(width, height, 32)) &&
                    SUCCEEDED(fx->SetPalette(sizeof palette, palette)) &&
                    SUCCEEDED(fx->SetAmplitude(s.amplitude)) &&
                    SUCCEEDED(fx->SetIndexOffset(s.indexOffset)) &&
                    SUCCEEDED(fx->SetDrift(s.driftX, s.driftY)) &&
                    SUCCEEDED(fx->SetScaleShifts(s.scaleX, s.scaleY, s.scaleTime)) &&
                    SUCCEEDED(fx->SetOctaves(s.octaves)) &&
                    SUCCEEDED(fx->Render(frame, out.data(), width * 4, luma.data(), width));
    fx->Release();
    if (!ok) return {};
    // Comes last because the index image carried no alpha, so the render cannot have kept the
    // input's.
    f0r::RestoreAlpha(out.data(), out.size(), alpha.data());
    return out;
}

// Literal values, not ones computed from plugin parameters, so a wrong conversion in the plugin
// cannot hide in the expectation. Drifts and offsets stay zero from the initializer.
DisplacementSettings DefaultDisplacement() {
    DisplacementSettings s{};
    s.framesPerSecond = 25;
    s.milliseconds = false;
    s.amplitudeU = 6;
    s.amplitudeV = 6;
    s.scaleX = 5;
    s.scaleY = 5;
    s.scaleTime = 4;
    s.octaves = 3;
    s.seed = 1;
    return s;
}

PaletteSettings DefaultPalette() {
    PaletteSettings s{};
    s.framesPerSecond = 25;
    s.milliseconds = false;
    s.amplitude = 6;
    s.scaleX = 4;
    s.scaleY = 4;
    s.scaleTime = 3;
    s.octaves = 3;
    s.seed = 1;
    const uint8_t shadow[3] = {13, 8, 51}, mid[3] = {204, 64, 82}, high[3] = {255, 235, 140};
    std::memcpy(s.shadow, shadow, 3);
    std::memcpy(s.midtone, mid, 3);
    std::memcpy(s.highlight, high, 3);
    s.threeColors = true;
    return s;
}

std::vector<uint32_t> TestImage(int width, int height, uint32_t seed) {
    std::vector<uint32_t> image(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Unsigned arithmetic wraps by definition, so the hash is the same on every run. The
            // seed enters only here, so images of one size with different seeds differ in alpha
            // alone.
            uint32_t h = (static_cast<uint32_t>(x) * 73856093u) ^
                         (static_cast<uint32_t>(y) * 19349663u) ^ (seed * 83492791u);
            h ^= h >> 13;
            h *= 0x5bd1e995u;
            h ^= h >> 15;
            // Red runs from 0 to 255 across the width and green down the height; a side of one
            // pixel divides by 1 instead of 0. Blue alternates in 5x7 blocks: at (7, 3), 7 / 5 + 3
            // / 7 is 1, which is odd and gives 220.
            const uint8_t bytes[4] = {
                static_cast<uint8_t>(x * 255 / (width > 1 ? width - 1 : 1)),
                static_cast<uint8_t>(y * 255 / (height > 1 ? height - 1 : 1)),
                static_cast<uint8_t>(((x / 5 + y / 7) & 1) ? 220 : 30),
                static_cast<uint8_t>(h >> 24),
            };
            // Copying bytes keeps red first in memory whatever the byte order of the machine.
            std::memcpy(&image[static_cast<size_t>(y) * width + x], bytes, 4);
        }
    return image;
}

size_t DifferingPixels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
    return n;
}

std::string CompareFrames(const std::vector<uint32_t>& expected,
                          const std::vector<uint32_t>& actual, int width) {
    if (expected.size() != actual.size())
        return "sizes differ: " + std::to_string(expected.size()) + " and " +
               std::to_string(actual.size()) + " pixels";
    const size_t n = DifferingPixels(expected, actual);
    if (n == 0) return "";
    // The scan needs no bound, since at least one pixel is known to differ. With width 320, index
    // 650 is reported as (10, 2).
    size_t i = 0;
    while (expected[i] == actual[i]) ++i;
    char text[160];
    std::snprintf(text, sizeof text, "%zu pixels differ, first at (%zu, %zu): %08X expected, %08X",
                  n, i % width, i / width, expected[i], actual[i]);
    return text;
}

// False means that the file could not be opened; an empty file gives true and no bytes. Earlier
// contents of the vector are replaced.
bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

std::vector<std::vector<uint32_t>> SplitFrames(const std::vector<uint8_t>& bytes, int width,
                                               int height) {
    const size_t pixels = static_cast<size_t>(width) * height, size = pixels * 4;
    std::vector<std::vector<uint32_t>> frames;
    // A trailing partial frame is dropped: with 2x2 frames of 16 bytes, 40 bytes give two frames.
    // Both sides must be positive, as the frame size is the loop's step.
    for (size_t at = 0; at + size <= bytes.size(); at += size) {
        frames.emplace_back(pixels);
        std::memcpy(frames.back().data(), bytes.data() + at, size);
    }
    return frames;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "glintfx-frei0r.XXXXXX");
    // mkdtemp replaces the X characters in place, so it needs a writable, terminated buffer. If it
    // fails, path_ stays empty.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data())) path_ = name.data();
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    std::error_code ignored;
    // The error_code overload reports a failed removal there instead of throwing out of a
    // destructor.
    std::filesystem::remove_all(path_, ignored);
}

CommandResult RunCommand(const std::string& command) {
    CommandResult result{-1, ""};
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    // The status is in the form that wait gives, so an exit code of 1 reads as 256 on Linux;
    // compare it with zero only. It stays -1 if the pipe could not be opened.
    result.status = pclose(pipe);
    return result;
}

bool HaveFfmpeg() {
    return std::strlen(GLINTFX_FFMPEG) > 0;
}

CommandResult RunFfmpeg(const std::string& arguments) {
    // The assignments stand before the program name, so the shell sets them for this one command.
    // Arguments are appended as they are, so callers quote their own paths.
    std::string command = "FREI0R_PATH='" GLINTFX_FREI0R_DIR "' ";
    if (std::strlen(GLINTFX_SANITIZER_PRELOAD) > 0)
        command += "LD_PRELOAD='" GLINTFX_SANITIZER_PRELOAD "' ASAN_OPTIONS=detect_leaks=0 ";
    command += "'" GLINTFX_FFMPEG "' -hide_banner -loglevel error -nostdin -y " + arguments;
    return RunCommand(command);
}

std::string DisplacePluginPath() {
    return GLINTFX_DISPLACE_PLUGIN;
}
std::string PalettePluginPath() {
    return GLINTFX_PALETTE_PLUGIN;
}

}  // namespace glint::test

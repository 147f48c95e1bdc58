// Test harness of the frei0r filters: a host's view of a plugin (dlopen and the
// f0r_* functions), renders of the same effects straight through their
// interfaces with settings written out by the test, raw frame files, and FFmpeg.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <frei0r.h>
}

#include "glintfx.h"
#include "plugins/frei0r/params.h"
#include "plugins/frei0r/pixels.h"

namespace glint::test {

// One loaded plugin, as a host sees it.
class Frei0rPlugin {
  public:
    explicit Frei0rPlugin(const std::string& path);
    ~Frei0rPlugin();
    Frei0rPlugin(const Frei0rPlugin&) = delete;
    Frei0rPlugin& operator=(const Frei0rPlugin&) = delete;

    bool Loaded() const { return handle_ != nullptr; }
    const std::string& Error() const { return error_; }
    void* Symbol(const char* name) const;

    int (*init)(void) = nullptr;
    void (*deinit)(void) = nullptr;
    void (*get_plugin_info)(f0r_plugin_info_t*) = nullptr;
    void (*get_param_info)(f0r_param_info_t*, int) = nullptr;
    f0r_instance_t (*construct)(unsigned int, unsigned int) = nullptr;
    void (*destruct)(f0r_instance_t) = nullptr;
    void (*set_param_value)(f0r_instance_t, f0r_param_t, int) = nullptr;
    void (*get_param_value)(f0r_instance_t, f0r_param_t, int) = nullptr;
    void (*update)(f0r_instance_t, double, const uint32_t*, uint32_t*) = nullptr;

  private:
    void* handle_ = nullptr;
    std::string error_;
};

// A plugin instance that is destroyed with the object.
class Frei0rInstance {
  public:
    Frei0rInstance(const Frei0rPlugin& plugin, unsigned width, unsigned height);
    ~Frei0rInstance();
    Frei0rInstance(const Frei0rInstance&) = delete;
    Frei0rInstance& operator=(const Frei0rInstance&) = delete;

    f0r_instance_t get() const { return instance_; }
    void SetNumber(int index, double value);
    void SetColor(int index, f0r::Color value);
    double GetNumber(int index);
    f0r::Color GetColor(int index);
    std::vector<uint32_t> Update(double time, const std::vector<uint32_t>& in);

  private:
    const Frei0rPlugin& plugin_;
    f0r_instance_t instance_;
    size_t pixels_;
};

// The filters' parameters by the numbers hosts give them.
enum DisplacementParam : int {
    kDisplaceFrameRate,
    kDisplaceMilliseconds,
    kDisplaceAmplitudeX,
    kDisplaceAmplitudeY,
    kDisplaceScaleX,
    kDisplaceScaleY,
    kDisplaceTimeScale,
    kDisplaceOctaves,
    kDisplaceDriftX,
    kDisplaceDriftY,
    kDisplaceOffsetX,
    kDisplaceOffsetY,
    kDisplaceSeed,
    kDisplaceParamCount
};
enum PaletteParam : int {
    kPaletteFrameRate,
    kPaletteMilliseconds,
    kPaletteAmplitude,
    kPaletteScaleX,
    kPaletteScaleY,
    kPaletteTimeScale,
    kPaletteOctaves,
    kPaletteDriftX,
    kPaletteDriftY,
    kPaletteIndexOffset,
    kPaletteSeed,
    kPaletteShadow,
    kPaletteMidtone,
    kPaletteHighlight,
    kPaletteThreeColors,
    kPaletteParamCount
};

// What a filter renders with, written out by a test: the horizontal field (U)
// and the vertical one (V) share scales and drifts.
struct DisplacementSettings {
    double framesPerSecond;
    bool milliseconds;
    int32_t amplitudeU;
    int32_t amplitudeV;
    int32_t scaleX;
    int32_t scaleY;
    int32_t scaleTime;
    int32_t octaves;
    int32_t driftX;
    int32_t driftY;
    int32_t offsetU;
    int32_t offsetV;
    uint32_t seed;
};

struct PaletteSettings {
    double framesPerSecond;
    bool milliseconds;
    int32_t amplitude;
    int32_t scaleX;
    int32_t scaleY;
    int32_t scaleTime;
    int32_t octaves;
    int32_t driftX;
    int32_t driftY;
    int32_t indexOffset;
    uint32_t seed;
    uint8_t shadow[3];
    uint8_t midtone[3];
    uint8_t highlight[3];
    bool threeColors;
};
f0r::Gradient GradientOf(const PaletteSettings& settings);

// The effects rendered straight through their interfaces, objects made through
// the server's class factory in this process, with the settings given.
std::vector<uint32_t> RenderDisplacement(const DisplacementSettings& settings, int width,
                                         int height, const std::vector<uint32_t>& in,
                                         uint32_t frame);
// Luma of in as the index image, the gradient palette of the settings, input alpha.
std::vector<uint32_t> RenderPalette(const PaletteSettings& settings, int width, int height,
                                    const std::vector<uint32_t>& in, uint32_t frame);

// The settings of the filters' default parameters, written out.
DisplacementSettings DefaultDisplacement();
PaletteSettings DefaultPalette();

// An RGBA8888 test image: smooth gradients, stripes and a per-pixel hash, so that
// any displacement or colour change shows; alpha varies too.
std::vector<uint32_t> TestImage(int width, int height, uint32_t seed);

// Number of pixels that differ between two frames of equal size.
size_t DifferingPixels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);
// "" when equal, else the first differing pixel and the number of differences.
std::string CompareFrames(const std::vector<uint32_t>& expected,
                          const std::vector<uint32_t>& actual, int width);

// Raw RGBA8888 frames, one after the other.
bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes);
std::vector<std::vector<uint32_t>> SplitFrames(const std::vector<uint8_t>& bytes, int width,
                                               int height);

// A fresh directory under the system's temporary folder, removed with the object.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Output of a shell command and its exit status.
struct CommandResult {
    int status;
    std::string output;
};
CommandResult RunCommand(const std::string& command);

// Runs FFmpeg with the given arguments, with FREI0R_PATH naming the folder of the
// built plugins (and, in sanitizer builds, the sanitizer runtime preloaded so that
// the instrumented plugins load into an uninstrumented FFmpeg).
CommandResult RunFfmpeg(const std::string& arguments);
bool HaveFfmpeg();

std::string DisplacePluginPath();
std::string PalettePluginPath();

}  // namespace glint::test

// Each effect's settings as the tool knows them: one row per setting with its
// name, default, accepted value counts and range, and where it is stored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "glintfx.h"

namespace glint::python {

struct PaletteSettings {
    uint32_t seed = 7;
    int32_t type = 17;
    int32_t octaves = 4;
    int32_t amplitude = 8;
    int32_t scale[3] = {3, 3, 3};
    int32_t drift[2] = {0, 2};
    bool rectGiven = false;
    GlintRect rect = {0, 0, 0, 0};
    int32_t indexOffset = 0;
    int32_t transparency = 0;
    uint32_t colorKey = 0;
    int32_t reservedFlag = 0;
};

struct DisplacementSettings {
    uint32_t seed = 7;
    int32_t type = 18;
    int32_t octaves = 3;
    int32_t amplitude[2] = {6, 6};
    int32_t offset[2] = {0, 0};
    int32_t drift[4] = {1, 0, 0, 1};
    int32_t scale[6] = {5, 5, 4, 5, 5, 4};
    bool rectGiven = false;
    GlintRect rect = {0, 0, 0, 0};
};

// A value as the user gave it: one integer or a list of them, or nothing
// (optional settings only). Each integer keeps its text; one outside int64 has
// fits false and value 0.
struct GivenValue {
    bool none = false;
    std::vector<int64_t> values;
    std::vector<std::string> texts;
    std::vector<bool> fits;
};

template <class Settings>
struct SettingRow {
    const char* name;
    const char* help;
    std::vector<size_t> counts;  // accepted lengths; {1} with list false is an integer
    bool optional;               // None accepted (rect: the whole frame)
    int64_t lo, hi;
    // Checks a value that passed count and range; "" or the message.
    std::string (*check)(const SettingRow& row, const std::vector<int64_t>& values);
    void (*store)(Settings& s, const std::vector<int64_t>& values);
    bool (*load)(const Settings& s, std::vector<int64_t>& values);  // false: None
};

const std::vector<SettingRow<PaletteSettings>>& PaletteRows();
const std::vector<SettingRow<DisplacementSettings>>& DisplacementRows();

// Validates `given` against `row` and stores it; returns "" or the message.
template <class Settings>
std::string StoreSetting(const SettingRow<Settings>& row, const GivenValue& given, Settings& s);

// The checks that need several settings together or the frame's size.
std::string CheckPalette(const PaletteSettings& s, int32_t width, int32_t height);
std::string CheckDisplacement(const DisplacementSettings& s, int32_t width, int32_t height);

}  // namespace glint::python

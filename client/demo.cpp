/*
 * Computes the built-in palettes and demo pictures from formulas alone, so the same arguments give
 * the same pixels. A palette comes from colour stops that are blended, from a sweep of hues or
 * from plain grey levels. The index picture pairs such a palette with brightness values used as
 * indices. The test pattern paints layer over layer for each pixel, and the background starts from
 * a finished test pattern and then stamps its windows in the key colour.
 */
#include "client/demo.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace glint::client {
namespace {

// M_PI's value; the name is not standard C++.
constexpr double kPi = 3.14159265358979323846;

// Ramp expects stops in ascending order, the first at 0 and the last at 1. Only the low 24 bits of
// rgb count, because Lerp sets the alpha itself.
struct Stop {
    double at;  // 0..1
    uint32_t rgb;
};

uint32_t Channel(uint32_t rgb, int shift) {
    return (rgb >> shift) & 0xFF;
}

uint32_t Lerp(uint32_t a, uint32_t b, double t) {
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        // The cast makes the subtraction a double. In uint32_t it would wrap whenever b's channel
        // is darker than a's.
        double v =
            Channel(a, shift) + (static_cast<double>(Channel(b, shift)) - Channel(a, shift)) * t;
        out |= static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 255.0))) << shift;
    }
    return out;
}

// Needs at least two stops, since it reads stops[k + 1]. Dividing by 255 puts entry 0 on the first
// stop and entry 255 on the last.
template <size_t N>
std::array<uint32_t, 256> Ramp(const Stop (&stops)[N]) {
    std::array<uint32_t, 256> palette{};
    for (int i = 0; i < 256; ++i) {
        double t = i / 255.0;
        // Finds the segment that holds t; the k + 2 < N bound keeps k + 1 inside the array. For
        // "fire" at i = 128, t is about 0.502, so k stops at 2 (0.42 to 0.60), local is about
        // 0.455 and red goes from 176 towards 240, giving 205.
        size_t k = 0;
        while (k + 2 < N && t > stops[k + 1].at) ++k;
        double span = stops[k + 1].at - stops[k].at;
        // Two stops at the same place have no span to divide by, so the first one's colour is
        // used.
        double local = span > 0 ? std::clamp((t - stops[k].at) / span, 0.0, 1.0) : 0.0;
        palette[i] = Lerp(stops[k].rgb, stops[k + 1].rgb, local);
    }
    return palette;
}

// Hue is in turns, not degrees, and must not be negative because fmod keeps the sign; 1.0 wraps to
// 0. A hue of 0.5 at full saturation and value gives sector 3 with f = 0, so p = 0, q = 1 and the
// result is cyan, 0xFF00FFFF.
uint32_t Hsv(double hue, double saturation, double value) {
    double h = std::fmod(hue, 1.0) * 6.0;
    int sector = static_cast<int>(h);
    double f = h - sector;
    double p = value * (1 - saturation), q = value * (1 - saturation * f),
           t = value * (1 - saturation * (1 - f));
    double r, g, b;
    switch (sector % 6) {
        case 0:
            r = value, g = t, b = p;
            break;
        case 1:
            r = q, g = value, b = p;
            break;
        case 2:
            r = p, g = value, b = t;
            break;
        case 3:
            r = p, g = q, b = value;
            break;
        case 4:
            r = t, g = p, b = value;
            break;
        default:
            r = value, g = p, b = q;
            break;
    }
    auto c = [](double v) {
        return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
    };
    return 0xFF000000u | c(r) << 16 | c(g) << 8 | c(b);
}

// Eases from 0 at edge0 to 1 at edge1 with a flat slope at both ends. The edges must differ, as
// their distance is the divisor.
double Smooth(double edge0, double edge1, double x) {
    double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// Word-shaped bars: a deterministic pattern of word lengths and gaps.
bool InWordBar(double u, double v, int line) {
    static const int kWords[] = {5, 3, 7, 2, 6, 4, 8, 3, 5, 2, 6, 4};
    if (v < 0.25 || v > 0.75) return false;
    double pos = 0;
    for (int k = 0;; ++k) {
        double len = kWords[(k + line * 5) % 12] * 0.022;
        if (u < pos) return false;
        if (u < pos + len) return true;
        pos += len + 0.03;
        if (pos > 1) return false;
    }
}

}  // namespace

const std::vector<std::string>& BuiltinPaletteNames() {
    // The --palette option accepts exactly these names, so each needs its branch in
    // BuiltinPalette, which throws for a name it lacks.
    static const std::vector<std::string> names = {"fire", "ocean", "rainbow", "grey"};
    return names;
}

std::array<uint32_t, 256> BuiltinPalette(const std::string& name) {
    if (name == "fire") {
        static const Stop stops[] = {{0.00, 0x000000}, {0.22, 0x3A0204}, {0.42, 0xB01A05},
                                     {0.60, 0xF05A0A}, {0.78, 0xFFB21E}, {0.92, 0xFFEE80},
                                     {1.00, 0xFFFFFF}};
        return Ramp(stops);
    }
    if (name == "ocean") {
        static const Stop stops[] = {{0.00, 0x010314}, {0.25, 0x042A5C}, {0.50, 0x0A6FA0},
                                     {0.72, 0x1FB5C4}, {0.88, 0x9BE8E2}, {1.00, 0xFFFFFF}};
        return Ramp(stops);
    }
    if (name == "rainbow") {
        std::array<uint32_t, 256> palette{};
        // The sweep stops near 0.85 of a turn, so the last entry is magenta instead of returning
        // to the red of entry 0.
        for (int i = 0; i < 256; ++i) palette[i] = Hsv(i / 256.0 * 0.85, 0.85, 1.0);
        return palette;
    }
    if (name == "grey") {
        std::array<uint32_t, 256> palette{};
        for (uint32_t i = 0; i < 256; ++i) palette[i] = 0xFF000000u | i << 16 | i << 8 | i;
        return palette;
    }
    throw std::invalid_argument("unknown palette " + name);
}

IndexedImage DemoIndexPicture(int width, int height, const std::string& paletteName) {
    IndexedImage image(width, height);
    image.palette = BuiltinPalette(paletteName);
    image.paletteEntries = 256;
    const double cx = width * 0.5, cy = height * 0.56;
    const double radius = std::min(width, height) * 0.36;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy) / radius;
            double floor = std::pow((y + 0.5) / height, 2.2) * 0.55;
            double disc = 1.0 - Smooth(0.0, 1.0, d);
            double rings = 0.5 + 0.5 * std::cos(d * 6.0 * kPi);
            // The cosine peaks three times per radius, which makes the rings. The sum reaches
            // about 1.18 at the centre, hence the clamp before v is scaled to an index.
            double glow = disc * (0.75 + 0.25 * rings) + 0.18 * std::exp(-d * 1.5) * rings;
            double v = std::clamp(std::max(floor, glow) * 1.02, 0.0, 1.0);
            image.at(x, y) = static_cast<uint8_t>(std::lround(v * 255));
        }
    }
    return image;
}

ArgbImage DemoTestPattern(int width, int height) {
    ArgbImage image(width, height);
    // The minimum of 4 keeps the cell size from becoming 0 in tiny pictures, where it is a divisor
    // below.
    const int cell = std::max(4, std::min(width, height) / 12);
    static const uint32_t kBars[] = {0xFFF2F2F2, 0xFFF2D21E, 0xFF1ED2E6, 0xFF28C83C,
                                     0xFFD23CC8, 0xFFE63228, 0xFF2846DC};
    const double cx = width * 0.62, cy = height * 0.6, radius = std::min(width, height) * 0.27;
    for (int y = 0; y < height; ++y) {
        double v = (y + 0.5) / height;
        for (int x = 0; x < width; ++x) {
            double u = (x + 0.5) / width;
            uint32_t c = ((x / cell + y / cell) % 2 == 0) ? 0xFF3A3F4A : 0xFF5C6270;
            if (v < 0.22) {
                c = kBars[std::min(6, static_cast<int>(u * 7))];
            } else if (v < 0.27) {
                // Grey ramp under the bars.
                uint32_t g = static_cast<uint32_t>(std::lround(u * 255));
                c = 0xFF000000u | g << 16 | g << 8 | g;
            }
            // Shaded disc with a hue wheel.
            double dx = x + 0.5 - cx, dy = y + 0.5 - cy, d = std::hypot(dx, dy) / radius;
            if (d < 1.0) {
                // Maps the angle from -pi..pi to 0..1 turns, so Hsv gets no negative hue.
                double hue = (std::atan2(dy, dx) / (2 * kPi)) + 0.5;
                c = Hsv(hue, 0.35 + 0.65 * d, 1.0 - 0.35 * d * d);
                if (d > 0.94) c = 0xFFF8F8F8;
            }
            // Text panel on the left.
            double pu = (u - 0.06) / 0.36, pv = (v - 0.36) / 0.52;
            if (pu >= 0 && pu < 1 && pv >= 0 && pv < 1) {
                c = 0xFFF4EEDC;
                int line = static_cast<int>(pv * 7);
                double lineV = pv * 7 - line;
                if (pu > 0.07 && pu < 0.95 && InWordBar((pu - 0.07) / 0.88, lineV, line)) {
                    c = line == 0 ? 0xFFC0302A : 0xFF23262E;
                }
            }
            // Grid lines every four cells.
            if (x % (cell * 4) == 0 || y % (cell * 4) == 0) c = 0xFFFFFFFF;
            image.at(x, y) = c;
        }
    }
    return image;
}

ArgbImage DemoBackground(int width, int height, uint32_t colorKey) {
    ArgbImage image = DemoTestPattern(width, height);
    const uint32_t key = 0xFF000000u | (colorKey & 0xFFFFFFu);
    // Keep the key colour out of the picture itself.
    for (uint32_t& p : image.pixels) {
        // Flipping the lowest blue bit is enough to leave the key colour. This must run before the
        // windows are painted, or they would lose the key too.
        if ((p & 0xFFFFFFu) == (key & 0xFFFFFFu)) p ^= 1;
    }
    const double cx = width * 0.5, cy = height * 0.5, radius = std::min(width, height) * 0.3;
    for (int y = 0; y < height; ++y) {
        double v = (y + 0.5) / height;
        for (int x = 0; x < width; ++x) {
            double u = (x + 0.5) / width;
            bool window = std::hypot(x + 0.5 - cx, y + 0.5 - cy) < radius;
            double bandV = (v - 0.80) / 0.14;
            if (bandV >= 0 && bandV < 1 && u > 0.08 && u < 0.92) {
                window = window || InWordBar((u - 0.08) / 0.84, bandV, 3);
            }
            if (window) image.at(x, y) = key;
        }
    }
    return image;
}

}  // namespace glint::client

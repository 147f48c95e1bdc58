// The frames the frame benchmarks render, through the effect objects constructed
// directly (no host): palette-noise at amplitude 8, scale exponents (3, 3, 4), no
// colour key; displacement from a source of the frame's size, both fields at
// amplitude 6, every scale exponent 4. Configure runs under the variant in force
// (bench::Use), so that the effect selects its scalar or packed renderer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "effects/displacement/displacement_effect.h"
#include "effects/palette/palette_noise_effect.h"
#include "tests/support/counting_unknown.h"

namespace glint::bench {

struct FrameSize {
    int32_t width, height;
};

class Frames {
  public:
    Frames(FrameSize size, int32_t octaves)
        : size_(size), octaves_(octaves), destination_(Pixels()) {}
    virtual ~Frames() = default;
    virtual void Configure() = 0;
    virtual void Render(uint32_t frame) = 0;
    size_t Pixels() const { return static_cast<size_t>(size_.width) * size_.height; }
    uint32_t* Destination() { return destination_.data(); }

  protected:
    FrameSize size_;
    int32_t octaves_;
    test::CountingUnknown outer_;
    std::vector<uint32_t> destination_;
};

class PaletteFrames : public Frames {
  public:
    PaletteFrames(FrameSize size, int32_t octaves)
        : Frames(size, octaves), source_(Pixels()), palette_(256) {
        for (size_t i = 0; i < source_.size(); ++i)
            source_[i] = static_cast<uint8_t>(i * 7 + i / static_cast<size_t>(size.width));
        for (uint32_t i = 0; i < 256; ++i) palette_[i] = 0xFF000000u | i * 0x010203u;
    }
    void Configure() override {
        fx_.reset(new PaletteNoiseEffect(&outer_));
        fx_->Initialize(20240501, 17, 0);
        fx_->SetSourceFormat(size_.width, size_.height, 8);
        fx_->SetOutputFormat(size_.width, size_.height, 32);
        fx_->SetPalette(1024, palette_.data());
        fx_->SetAmplitude(8);
        fx_->SetDrift(1, 1);
        fx_->SetScaleShifts(3, 3, 4);
        fx_->SetOctaves(octaves_);
    }
    void Render(uint32_t frame) override {
        fx_->Render(frame, destination_.data(), size_.width * 4, source_.data(), size_.width);
    }

  private:
    std::unique_ptr<PaletteNoiseEffect> fx_;
    std::vector<uint8_t> source_;
    std::vector<uint32_t> palette_;
};

// The source is a fresh buffer of the frame's size, so a 4K frame reads 33 MB
// that do not stay in any cache between frames.
class DisplacementFrames : public Frames {
  public:
    DisplacementFrames(FrameSize size, int32_t octaves) : Frames(size, octaves), source_(Pixels()) {
        for (size_t i = 0; i < source_.size(); ++i)
            source_[i] = 0x9E3779B9u * static_cast<uint32_t>(i);
    }
    void Configure() override {
        fx_.reset(new DisplacementEffect(&outer_));
        fx_->Initialize(20240501, 18, 0);
        fx_->SetSourceFormat(size_.width, size_.height, 32);
        fx_->SetOutputFormat(size_.width, size_.height, 32);
        fx_->SetAmplitude(6, 6);
        fx_->SetDrift(1, 0, 0, 1);
        fx_->SetScaleShifts(4, 4, 4, 4, 4, 4);
        fx_->SetOctaves(octaves_);
    }
    void Render(uint32_t frame) override {
        fx_->Render(frame, destination_.data(), size_.width * 4, source_.data(), size_.width * 4);
    }

  private:
    std::unique_ptr<DisplacementEffect> fx_;
    std::vector<uint32_t> source_;
};

// The input of the lookup floor: indices and an opaque palette.
struct LookupInput {
    explicit LookupInput(size_t pixels) : indices(pixels), palette(256) {
        for (size_t i = 0; i < pixels; ++i) indices[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
        for (uint32_t i = 0; i < 256; ++i) palette[i] = 0xFF000000u | i * 0x010203u;
    }
    std::vector<uint8_t> indices;
    std::vector<uint32_t> palette;
};

}  // namespace glint::bench

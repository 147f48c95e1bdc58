// One effect object called from many threads at once: each object serialises
// its own operations, so eight threads that render through one object, and call
// its setters and getters between frames, get exactly the frames that one thread
// renders alone. Without the object's lock the threads share its noise rows and
// column plans, and the frames come out wrong (ThreadSanitizer reports the races).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "server/exports.h"
#include "server/module.h"
#include "tests/threads/thread_support.h"

namespace glint::test {
namespace {

constexpr int kThreads = 8;
constexpr uint32_t kFrames = 6;

struct Shared {
    bool palette;
    int32_t width, height;
    int32_t type;
    int32_t octaves;
    int32_t transparency;  // palette only: 0 plain, 1 keyed against the background
};

// Both effects, the keyed palette renderer, and a wide, flat frame whose column
// plans are long.
const Shared kShared[] = {
    {true, 160, 96, 17, 4, 0},
    {true, 131, 70, 18, 3, 1},
    {false, 150, 100, 18, 3, 0},
    {false, 1280, 6, 17, 2, 0},
};

// One configured effect object and its inputs, shared by every thread; each
// thread renders into a destination of its own.
class SharedEffect {
  public:
    SharedEffect(IUnknown* host, const Shared& s) : s_(s) {
        const size_t pixels = static_cast<size_t>(s.width) * static_cast<size_t>(s.height);
        void* out = nullptr;
        if (s.palette) {
            if (host->QueryInterface(IID_IPaletteNoiseEffect, &out) != S_OK) return;
            palette_ = static_cast<IPaletteNoiseEffect*>(out);
            indices_.resize(pixels);
            background_.resize(pixels);
            for (size_t i = 0; i < pixels; ++i) {
                indices_[i] = static_cast<uint8_t>((i * 5 + i / s.width) & 0xFF);
                background_[i] = (i % 3) ? 0x00123456u : static_cast<uint32_t>(i * 40503u);
            }
            uint32_t colours[256];
            for (uint32_t i = 0; i < 256; ++i) colours[i] = 0xFF000000u | i * 0x030201u;
            configured_ =
                palette_->Initialize(77, s.type, 0) == S_OK &&
                palette_->SetSourceFormat(s.width, s.height, 8) == S_OK &&
                palette_->SetOutputFormat(s.width, s.height, 32) == S_OK &&
                palette_->SetPalette(sizeof colours, colours) == S_OK &&
                palette_->SetBackground(background_.data(), s.width, s.height, 32) == S_OK &&
                palette_->SetColorKey(0x123456u) == S_OK &&
                palette_->SetTransparencyMode(s.transparency) == S_OK &&
                palette_->SetAmplitude(10) == S_OK && palette_->SetScaleShifts(4, 5, 2) == S_OK &&
                palette_->SetOctaves(s.octaves) == S_OK && palette_->SetDrift(3, -2) == S_OK;
        } else {
            if (host->QueryInterface(IID_IDisplacementEffect, &out) != S_OK) return;
            displacement_ = static_cast<IDisplacementEffect*>(out);
            pixels_.resize(pixels);
            for (size_t i = 0; i < pixels; ++i)
                pixels_[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
            configured_ = displacement_->Initialize(91, s.type, 0) == S_OK &&
                          displacement_->SetSourceFormat(s.width, s.height, 32) == S_OK &&
                          displacement_->SetOutputFormat(s.width, s.height, 32) == S_OK &&
                          displacement_->SetAmplitude(7, 6) == S_OK &&
                          displacement_->SetScaleShifts(4, 4, 2, 5, 4, 3) == S_OK &&
                          displacement_->SetOctaves(s.octaves) == S_OK &&
                          displacement_->SetDrift(2, 0, 0, 1) == S_OK &&
                          displacement_->SetDisplacementOffset(1, -1) == S_OK;
        }
    }
    ~SharedEffect() {
        if (palette_) palette_->Release();
        if (displacement_) displacement_->Release();
    }
    SharedEffect(const SharedEffect&) = delete;
    SharedEffect& operator=(const SharedEffect&) = delete;

    bool Configured() const { return configured_; }

    // Renders one frame into `destination`; 0 when the call fails.
    uint64_t Render(uint32_t frame, std::vector<uint32_t>& destination) {
        destination.assign(static_cast<size_t>(s_.width) * static_cast<size_t>(s_.height), 0);
        const int32_t pitch = s_.width * 4;
        const HRESULT status =
            palette_
                ? palette_->Render(frame, destination.data(), pitch, indices_.data(), s_.width)
                : displacement_->Render(frame, destination.data(), pitch, pixels_.data(), pitch);
        return status == S_OK ? Hash(destination) : 0;
    }

    // Setters that leave the configuration as it was, and getters, so that they
    // run between other threads' frames. SetOutputFormat re-selects the renderer
    // and resets the rectangle; SetTransparencyMode re-selects it too.
    bool TouchSettings() {
        GlintRect rect{};
        int32_t width = 0, octaves = 0;
        const GlintRect whole{0, 0, s_.width, s_.height};
        if (palette_)
            return palette_->SetOutputFormat(s_.width, s_.height, 32) == S_OK &&
                   palette_->SetTransparencyMode(s_.transparency) == S_OK &&
                   palette_->SetAmplitude(10) == S_OK && palette_->SetRect(&whole) == S_OK &&
                   palette_->GetRect(&rect) == S_OK && rect.right == s_.width &&
                   palette_->GetOctaves(&octaves) == S_OK && octaves == s_.octaves &&
                   palette_->GetOutputFormat(&width, nullptr, nullptr) == S_OK && width == s_.width;
        return displacement_->SetOutputFormat(s_.width, s_.height, 32) == S_OK &&
               displacement_->SetAmplitude(7, 6) == S_OK &&
               displacement_->SetRect(&whole) == S_OK && displacement_->GetRect(&rect) == S_OK &&
               rect.bottom == s_.height && displacement_->GetOctaves(&octaves) == S_OK &&
               octaves == s_.octaves &&
               displacement_->GetSourceFormat(&width, nullptr, nullptr) == S_OK &&
               width == s_.width;
    }

  private:
    const Shared s_;
    IPaletteNoiseEffect* palette_ = nullptr;
    IDisplacementEffect* displacement_ = nullptr;
    bool configured_ = false;
    std::vector<uint8_t> indices_;
    std::vector<uint32_t> background_;
    std::vector<uint32_t> pixels_;
};

TEST(SharedObjectThreads, EightThreadsOnOneObjectRenderTheFramesOfOne) {
    IUnknown* host = NewHost();
    ASSERT_NE(host, nullptr);
    constexpr size_t kCount = sizeof(kShared) / sizeof(kShared[0]);
    std::vector<SharedEffect*> effects;
    for (const Shared& s : kShared) {
        effects.push_back(new SharedEffect(host, s));
        ASSERT_TRUE(effects.back()->Configured());
    }

    // One thread alone, through the same objects.
    uint64_t expected[kCount][kFrames];
    {
        std::vector<uint32_t> destination;
        for (size_t i = 0; i < kCount; ++i)
            for (uint32_t f = 0; f < kFrames; ++f) {
                expected[i][f] = effects[i]->Render(f * 29, destination);
                ASSERT_NE(expected[i][f], 0u) << "effect " << i << " frame " << f;
            }
    }

    // Every thread renders every frame of every object, each starting at an
    // object and a frame of its own, and touches the settings between frames.
    std::atomic<int> waiting{kThreads};
    std::vector<std::string> failures[kThreads];
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::vector<uint32_t> destination;
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            for (uint32_t k = 0; k < kFrames; ++k)
                for (size_t e = 0; e < kCount; ++e) {
                    const size_t i = (e + static_cast<size_t>(t)) % kCount;
                    const uint32_t f = (k + static_cast<uint32_t>(t)) % kFrames;
                    if (effects[i]->Render(f * 29, destination) != expected[i][f])
                        failures[t].push_back("effect " + std::to_string(i) + " frame " +
                                              std::to_string(f));
                    if (!effects[i]->TouchSettings())
                        failures[t].push_back("settings of effect " + std::to_string(i));
                }
        });
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t)
        for (const std::string& f : failures[t]) ADD_FAILURE() << "thread " << t << ": " << f;

    for (SharedEffect* effect : effects) delete effect;
    EXPECT_EQ(host->Release(), 0u);
    EXPECT_EQ(LiveObjectCount.load(), 0);
}

}  // namespace
}  // namespace glint::test

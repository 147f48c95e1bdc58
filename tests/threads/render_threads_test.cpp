// Rendering on several threads at once, each thread with effect objects of its
// own: some threads make their effects on hosts of their own, others share a
// host (and so its count and lock) with another thread. Every frame must equal
// the one a single thread renders alone with the same settings. The settings
// include large frames with few octaves, so the row buffers and column plans of
// wide outputs are in use on every thread at the same time.
//
// Initialize reseeds the C library's process-wide generator to fill the lattice,
// so the threads take turns for it (as every client of several effects must);
// everything after it runs unsynchronised.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/exports.h"
#include "server/module.h"
#include "tests/threads/thread_support.h"

namespace glint::test {
namespace {

constexpr int kThreads = 6;
constexpr uint32_t kFrames = 3;

struct Setting {
    bool palette;
    int32_t width, height;
    uint32_t seed;
    int32_t type;
    int32_t amplitude;
    int32_t octaves;
    int32_t scale;
    int32_t drift;
};

// Frame sizes from one pixel to a megapixel; the large ones with one or two octaves.
const Setting kSettings[] = {
    {true, 1, 1, 3, 17, 9, 4, 0, 1},      {true, 97, 31, 11, 17, 7, 5, 2, -3},
    {true, 1280, 800, 5, 18, 8, 1, 4, 2}, {true, 333, 2, 8, 1, 12, 1, 0, 7},
    {false, 64, 48, 2, 18, 6, 3, 3, 1},   {false, 1024, 768, 9, 17, 5, 2, 5, -1},
    {false, 3, 200, 4, 2, 9, 1, 1, 5},
};
constexpr size_t kSettingCount = sizeof(kSettings) / sizeof(kSettings[0]);

std::mutex g_initialize;

// The client's side of one setting: its source image and an effect configured
// for it, rendered frame by frame. Null effect or a failed call: Render gives 0.
class Client {
  public:
    Client(IUnknown* host, const Setting& s) : s_(s) {
        const int64_t pixels = int64_t{s.width} * s.height;
        destination_.assign(static_cast<size_t>(pixels), 0);
        void* out = nullptr;
        if (s.palette) {
            if (host->QueryInterface(IID_IPaletteNoiseEffect, &out) != S_OK) return;
            palette_ = static_cast<IPaletteNoiseEffect*>(out);
            indices_.resize(static_cast<size_t>(pixels));
            for (size_t i = 0; i < indices_.size(); ++i)
                indices_[i] = static_cast<uint8_t>((i * 7 + i / s.width * 3) & 0xFF);
            uint32_t colours[256];
            for (uint32_t i = 0; i < 256; ++i) colours[i] = 0xFF000000u | i * 0x010203u;
            bool ok;
            {
                std::lock_guard<std::mutex> turn(g_initialize);
                ok = palette_->Initialize(s.seed, s.type, 0) == S_OK;
            }
            ok = ok && palette_->SetSourceFormat(s.width, s.height, 8) == S_OK &&
                 palette_->SetOutputFormat(s.width, s.height, 32) == S_OK &&
                 palette_->SetPalette(sizeof colours, colours) == S_OK &&
                 palette_->SetAmplitude(s.amplitude) == S_OK &&
                 palette_->SetScaleShifts(s.scale, s.scale + 1, 2) == S_OK &&
                 palette_->SetOctaves(s.octaves) == S_OK &&
                 palette_->SetDrift(s.drift, -s.drift) == S_OK;
            configured_ = ok;
        } else {
            if (host->QueryInterface(IID_IDisplacementEffect, &out) != S_OK) return;
            displacement_ = static_cast<IDisplacementEffect*>(out);
            pixels_.resize(static_cast<size_t>(pixels));
            for (size_t i = 0; i < pixels_.size(); ++i)
                pixels_[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
            bool ok;
            {
                std::lock_guard<std::mutex> turn(g_initialize);
                ok = displacement_->Initialize(s.seed, s.type, 0) == S_OK;
            }
            const int32_t k = s.scale;
            ok = ok && displacement_->SetSourceFormat(s.width, s.height, 32) == S_OK &&
                 displacement_->SetOutputFormat(s.width, s.height, 32) == S_OK &&
                 displacement_->SetAmplitude(s.amplitude, s.amplitude - 1) == S_OK &&
                 displacement_->SetScaleShifts(k, k, 2, k + 1, k, 3) == S_OK &&
                 displacement_->SetOctaves(s.octaves) == S_OK &&
                 displacement_->SetDrift(s.drift, 0, 0, s.drift) == S_OK &&
                 displacement_->SetDisplacementOffset(1, -1) == S_OK;
            configured_ = ok;
        }
    }
    ~Client() {
        if (palette_) palette_->Release();
        if (displacement_) displacement_->Release();
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    uint64_t Render(uint32_t frame) {
        if (!configured_) return 0;
        const int32_t pitch = s_.width * 4;
        HRESULT status;
        if (palette_)
            status = palette_->Render(frame, destination_.data(), pitch, indices_.data(), s_.width);
        else
            status =
                displacement_->Render(frame, destination_.data(), pitch, pixels_.data(), pitch);
        return status == S_OK ? Hash(destination_) : 0;
    }

  private:
    const Setting s_;
    IPaletteNoiseEffect* palette_ = nullptr;
    IDisplacementEffect* displacement_ = nullptr;
    bool configured_ = false;
    std::vector<uint8_t> indices_;
    std::vector<uint32_t> pixels_;
    std::vector<uint32_t> destination_;
};

TEST(RenderThreads, FramesEqualThoseOfOneThread) {
    // Single-threaded reference, one host for all.
    uint64_t expected[kSettingCount][kFrames];
    {
        IUnknown* host = NewHost();
        ASSERT_NE(host, nullptr);
        for (size_t i = 0; i < kSettingCount; ++i) {
            Client client(host, kSettings[i]);
            for (uint32_t f = 0; f < kFrames; ++f) {
                expected[i][f] = client.Render(f * 37);
                ASSERT_NE(expected[i][f], 0u) << "setting " << i << " frame " << f;
            }
        }
        EXPECT_EQ(host->Release(), 0u);
    }

    // Threads 0 and 1 share a host, as do 2 and 3; 4 and 5 have hosts of their own.
    IUnknown* shared[2] = {NewHost(), NewHost()};
    ASSERT_NE(shared[0], nullptr);
    ASSERT_NE(shared[1], nullptr);
    std::atomic<int> waiting{kThreads};
    std::vector<std::string> failures[kThreads];
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            IUnknown* host = t < 4 ? shared[t / 2] : NewHost();
            if (!host) {
                failures[t].push_back("no host");
                return;
            }
            if (t < 4) host->AddRef();
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            // Every thread holds a client of every setting at once and renders
            // them interleaved, starting at a setting of its own.
            std::vector<std::unique_ptr<Client>> clients;
            for (size_t k = 0; k < kSettingCount; ++k)
                clients.emplace_back(new Client(host, kSettings[(k + t) % kSettingCount]));
            for (uint32_t f = 0; f < kFrames; ++f)
                for (size_t k = 0; k < kSettingCount; ++k) {
                    const size_t i = (k + t) % kSettingCount;
                    const uint64_t got = clients[k]->Render(f * 37);
                    if (got != expected[i][f])
                        failures[t].push_back("setting " + std::to_string(i) + " frame " +
                                              std::to_string(f));
                }
            clients.clear();
            host->Release();
        });
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t)
        for (const std::string& f : failures[t]) ADD_FAILURE() << "thread " << t << ": " << f;
    EXPECT_EQ(shared[0]->Release(), 0u);
    EXPECT_EQ(shared[1]->Release(), 0u);
    EXPECT_EQ(LiveObjectCount.load(), 0);
}

}  // namespace
}  // namespace glint::test

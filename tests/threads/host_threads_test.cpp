// Many threads create hosts, query effects and count references at once. The
// host operations run under the module lock, the factory counts and the server
// lock count are atomic; at the end every count must be back at 0, and the
// sanitizers see neither a leak, nor a freed object in use, nor a data race.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "server/exports.h"
#include "server/module.h"

namespace glint::test {
namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 200;

// Holds every thread at the start line until all are there, so their calls overlap.
class StartLine {
  public:
    explicit StartLine(int threads) : waiting(threads) {}
    void Arrive() {
        waiting.fetch_sub(1);
        while (waiting.load() > 0) std::this_thread::yield();
    }

  private:
    std::atomic<int> waiting;
};

template <class Body>
void RunThreads(Body body) {
    StartLine start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.Arrive();
            body(t);
        });
    for (std::thread& thread : threads) thread.join();
}

IClassFactory* NewFactory() {
    void* out = nullptr;
    if (DllGetClassObject(CLSID_GlintEffects, IID_IClassFactory, &out) != S_OK) return nullptr;
    return static_cast<IClassFactory*>(out);
}

class HostThreads : public testing::Test {
  protected:
    void TearDown() override {
        EXPECT_EQ(LiveObjectCount.load(), 0);
        EXPECT_EQ(ModuleLockCount.load(), 0);
        EXPECT_EQ(DllCanUnloadNow(), S_OK);
    }
};

// Every thread runs whole client lifetimes of its own: factory, host, effects,
// extra references, server locks, in an order that changes from round to round.
TEST_F(HostThreads, IndependentClientsKeepTheCountsConsistent) {
    std::atomic<int> failures{0};
    RunThreads([&](int t) {
        for (int round = 0; round < kRounds; ++round) {
            IClassFactory* factory = NewFactory();
            if (!factory) {
                ++failures;
                continue;
            }
            factory->LockServer(1);
            IUnknown* host = nullptr;
            IUnknown* palette = nullptr;
            IUnknown* displacement = nullptr;
            if (factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&host)) !=
                    S_OK ||
                host->QueryInterface(IID_IPaletteNoiseEffect, reinterpret_cast<void**>(&palette)) !=
                    S_OK ||
                palette->QueryInterface(IID_IDisplacementEffect,
                                        reinterpret_cast<void**>(&displacement)) != S_OK) {
                ++failures;
                break;
            }
            if (DllCanUnloadNow() != S_FALSE) ++failures;
            // Three references, and each AddRef counts on the one host.
            if (displacement->AddRef() != 4) ++failures;
            if (host->AddRef() != 5) ++failures;
            displacement->Release();
            host->Release();
            factory->LockServer(0);
            if ((round + t) % 2) factory->Release();
            // The last of the three releases frees the host and both effects,
            // whichever interface it comes through.
            IUnknown* const orders[3][3] = {{host, palette, displacement},
                                            {palette, displacement, host},
                                            {displacement, host, palette}};
            for (IUnknown* last : orders[(round + t) % 3]) last->Release();
            if ((round + t) % 2 == 0) factory->Release();
        }
    });
    EXPECT_EQ(failures.load(), 0);
}

// All threads share one factory and one host: they count references on both,
// make effects through both and release them, while the main thread holds one
// reference to each.
TEST_F(HostThreads, SharedFactoryAndHost) {
    IClassFactory* factory = NewFactory();
    ASSERT_NE(factory, nullptr);
    IUnknown* host = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&host)),
              S_OK);
    std::atomic<int> failures{0};
    RunThreads([&](int t) {
        for (int round = 0; round < kRounds; ++round) {
            factory->AddRef();
            factory->LockServer(1);
            IUnknown* effect = nullptr;
            const IID& iid = (round + t) % 2 ? IID_IPaletteNoiseEffect : IID_IDisplacementEffect;
            if (host->QueryInterface(iid, reinterpret_cast<void**>(&effect)) != S_OK) {
                ++failures;
                break;
            }
            // The host is also held by the main thread and by this effect.
            if (effect->AddRef() < 3) ++failures;
            if (host->AddRef() < 4) ++failures;
            IUnknown* own = nullptr;
            if (factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(&own)) != S_OK) {
                ++failures;
                break;
            }
            if (own->Release() != 0) ++failures;  // a host of its own
            if (host->Release() < 2) ++failures;
            if (effect->Release() < 2) ++failures;
            if (effect->Release() < 1) ++failures;
            factory->LockServer(0);
            if (factory->Release() < 1) ++failures;
        }
    });
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(LiveObjectCount.load(), 1);
    EXPECT_EQ(ModuleLockCount.load(), 0);
    EXPECT_EQ(host->Release(), 0u);  // frees the host and all the effects it made
    EXPECT_EQ(factory->Release(), 0u);
}

// One host, one effect per thread; the threads release at once, so exactly one of
// them brings the count to 0 and frees everything.
TEST_F(HostThreads, ExactlyOneLastRelease) {
    for (int round = 0; round < 50; ++round) {
        IClassFactory* factory = NewFactory();
        ASSERT_NE(factory, nullptr);
        IUnknown* host = nullptr;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&host)),
                  S_OK);
        factory->Release();
        std::vector<IUnknown*> effects(kThreads, nullptr);
        for (int t = 0; t < kThreads; ++t)
            ASSERT_EQ(
                host->QueryInterface(t % 2 ? IID_IPaletteNoiseEffect : IID_IDisplacementEffect,
                                     reinterpret_cast<void**>(&effects[t])),
                S_OK);
        ASSERT_EQ(host->Release(), static_cast<ULONG>(kThreads));
        std::atomic<int> zeros{0};
        RunThreads([&](int t) {
            if (effects[t]->Release() == 0) ++zeros;
        });
        EXPECT_EQ(zeros.load(), 1) << "round " << round;
        EXPECT_EQ(LiveObjectCount.load(), 0);
    }
}

}  // namespace
}  // namespace glint::test

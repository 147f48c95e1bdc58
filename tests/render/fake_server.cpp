// A scripted stand-in for libglintfx.so with the same exports and interfaces.
// It records every call it receives, one line each, in the file named by
// FAKE_GLINTFX_LOG, and fails the call named by FAKE_GLINTFX_FAIL (an export,
// "CreateInstance", "QueryInterface" or an effect operation) with the status
// in FAKE_GLINTFX_STATUS (default E_INVALIDARG); with FAKE_GLINTFX_FAIL_FRAME
// set, Render fails at that frame only. Render fills the output with
// 0xFF000000 + the frame counter, so every frame is told apart, after
// FAKE_GLINTFX_DELAY_MS milliseconds when that is set.
#define GLINTFX_DEFINE_GUIDS
#include "glintfx.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <time.h>

namespace {

// Counts the factories, hosts and effects that exist; together with serverLocks it decides what
// DllCanUnloadNow answers.
int liveObjects = 0;
int serverLocks = 0;

// The file is opened for appending and closed again for each line, so the line is written out
// before the call goes on, even if the process ends soon after. Without a path, or when the file
// does not open, the call proceeds unlogged.
void Log(const char* format, ...) {
    const char* path = std::getenv("FAKE_GLINTFX_LOG");
    if (path == nullptr) return;
    FILE* f = std::fopen(path, "a");
    if (f == nullptr) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(f, format, args);
    va_end(args);
    std::fputc('\n', f);
    std::fclose(f);
}

// The status a call returns: the scripted failure, or S_OK.
HRESULT Outcome(const char* call) {
    // The variable is compared with the bare name of the call, without arguments. Base 0 lets the
    // status be written in hex: 0x80004005 becomes the negative HRESULT of that value. Text that
    // is no number parses as 0, which is S_OK, so the call then succeeds.
    const char* fail = std::getenv("FAKE_GLINTFX_FAIL");
    if (fail == nullptr || std::strcmp(fail, call) != 0) return S_OK;
    const char* status = std::getenv("FAKE_GLINTFX_STATUS");
    return status != nullptr ? static_cast<HRESULT>(std::strtoul(status, nullptr, 0))
                             : E_INVALIDARG;
}

// Render's status: a scripted failure of Render, at one frame when one is named.
HRESULT RenderOutcome(uint32_t frame) {
    // The delay comes first, so a frame scripted to fail takes as long as one that succeeds.
    // nanosleep wants less than a second in its nanosecond field: 1500 ms becomes 1 s and
    // 500000000 ns.
    if (const char* delay = std::getenv("FAKE_GLINTFX_DELAY_MS")) {
        const long ms = std::strtol(delay, nullptr, 10);
        struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
        nanosleep(&t, nullptr);
    }
    const char* at = std::getenv("FAKE_GLINTFX_FAIL_FRAME");
    // The frame only narrows the failure: FAKE_GLINTFX_FAIL must still be "Render" for Outcome to
    // return an error.
    if (at != nullptr && std::strtoul(at, nullptr, 0) != frame) return S_OK;
    return Outcome("Render");
}

bool SameId(REFIID a, REFIID b) {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

class Host;

// Both effects keep the output size and fill it on Render.
struct Frame {
    // Both sizes are 0 until SetOutputFormat succeeds; a Fill before that writes no pixel.
    int32_t width = 0;
    int32_t height = 0;
    HRESULT Fill(uint32_t frame, void* destination, int32_t pitch) const {
        // pitch is in bytes and a pixel takes 4, so a row 32 wide needs at least 128; with a
        // larger pitch the rest of the row is left untouched.
        if (destination == nullptr || pitch < 4 * width) return E_INVALIDARG;
        for (int32_t y = 0; y < height; ++y) {
            uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(destination) +
                                                        static_cast<ptrdiff_t>(y) * pitch);
            // Frame 5 gives 0xFF000005. The mask keeps the counter out of the alpha byte, so the
            // colours repeat after 2^24 frames.
            for (int32_t x = 0; x < width; ++x) row[x] = 0xFF000000u | (frame & 0xFFFFFFu);
        }
        return S_OK;
    }
};

// Logs before asking for the outcome, so a call scripted to fail still appears in the log. The
// return leaves the method that uses the macro, so what follows it, such as storing the size,
// happens only on success. name must be a string literal, because it is joined to the format. The
// macro is two statements, so it cannot be the body of an if without braces.
#define CALL(name, format, ...)            \
    Log(name "(" format ")", __VA_ARGS__); \
    if (HRESULT hr = Outcome(name)) return hr

// An interface of the host rather than an object with its own life: references and interface
// queries go to the host. A client that holds only this pointer therefore keeps the host and its
// other effect alive, and can ask here for the other interface.
class PaletteFx final : public IPaletteNoiseEffect {
  public:
    // There is no AddRef on the host: the host deletes this object, and a reference back would
    // keep its count from reaching 0.
    explicit PaletteFx(IUnknown* host) : host_(host) { ++liveObjects; }
    ~PaletteFx() { --liveObjects; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        return host_->QueryInterface(iid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return host_->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return host_->Release(); }
    HRESULT STDMETHODCALLTYPE Initialize(uint32_t seed, int32_t type, int32_t reserved) override {
        CALL("Initialize", "%u,%d,%d", seed, type, reserved);
        return S_OK;
    }
    // The getters are not logged, cannot be scripted to fail and leave their out parameters as
    // they were.
    HRESULT STDMETHODCALLTYPE GetSourceFormat(int32_t*, int32_t*, int32_t*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetOutputFormat(int32_t*, int32_t*, int32_t*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAmplitude(int32_t*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetIndexOffset(int32_t*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetDrift(int32_t*, int32_t*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetScaleShifts(int32_t*, int32_t*, int32_t*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetOctaves(int32_t*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetRect(GlintRect*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetSourceFormat(int32_t w, int32_t h, int32_t d) override {
        CALL("SetSourceFormat", "%d,%d,%d", w, h, d);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetOutputFormat(int32_t w, int32_t h, int32_t d) override {
        CALL("SetOutputFormat", "%d,%d,%d", w, h, d);
        frame_.width = w;
        frame_.height = h;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetAmplitude(int32_t a) override {
        CALL("SetAmplitude", "%d", a);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetIndexOffset(int32_t offset) override {
        CALL("SetIndexOffset", "%d", offset);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetDrift(int32_t x, int32_t y) override {
        CALL("SetDrift", "%d,%d", x, y);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetScaleShifts(int32_t x, int32_t y, int32_t t) override {
        CALL("SetScaleShifts", "%d,%d,%d", x, y, t);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetOctaves(int32_t n) override {
        CALL("SetOctaves", "%d", n);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetRect(const GlintRect* r) override {
        // r is read for the log line, so it must not be null.
        CALL("SetRect", "%d,%d,%d,%d", r->left, r->top, r->right, r->bottom);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Render(uint32_t frame, void* destination, int32_t pitch,
                                     const void* source, int32_t sourcePitch) override {
        // Logged directly instead of through CALL, because the outcome also depends on the frame
        // and the delay. The scripted status is returned before the pointers are checked. source
        // is only tested for null; its pixels are not read.
        Log("Render(%u,%d,%d)", frame, pitch, sourcePitch);
        if (HRESULT hr = RenderOutcome(frame)) return hr;
        if (source == nullptr) return E_INVALIDARG;
        return frame_.Fill(frame, destination, pitch);
    }
    HRESULT STDMETHODCALLTYPE SetPalette(uint32_t size, const void* bytes) override {
        uint32_t first = 0, last = 0;
        // 256 entries of 4 bytes make 1024, and entry 255 starts at byte 1020. The log gets the
        // first and the last entry as a sample; a null pointer or a shorter palette is logged with
        // zeros and is not an error.
        if (bytes != nullptr && size >= 1024) {
            std::memcpy(&first, bytes, 4);
            std::memcpy(&last, static_cast<const uint8_t*>(bytes) + 1020, 4);
        }
        CALL("SetPalette", "%u,0x%08X,0x%08X", size, first, last);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetBackground(const void*, int32_t w, int32_t h, int32_t d) override {
        CALL("SetBackground", "%d,%d,%d", w, h, d);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetBackground(const void**, int32_t*, int32_t*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTransparencyMode(int32_t*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetTransparencyMode(int32_t mode) override {
        CALL("SetTransparencyMode", "%d", mode);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetColorKey(uint32_t*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetColorKey(uint32_t key) override {
        CALL("SetColorKey", "0x%08X", key);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetReservedFlag(int32_t*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetReservedFlag(int32_t flag) override {
        CALL("SetReservedFlag", "%d", flag);
        return S_OK;
    }

  private:
    IUnknown* host_;
    Frame frame_;
};

// Works like PaletteFx and shares the host's count in the same way. The methods common to both log
// the same names, so a failure scripted for SetAmplitude hits whichever effect is in use; here the
// log holds separate values for u and v.
class DisplacementFx final : public IDisplacementEffect {
  public:
    explicit DisplacementFx(IUnknown* host) : host_(host) { ++liveObjects; }
    ~DisplacementFx() { --liveObjects; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        return host_->QueryInterface(iid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return host_->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return host_->Release(); }
    HRESULT STDMETHODCALLTYPE Initialize(uint32_t seed, int32_t type, int32_t reserved) override {
        CALL("Initialize", "%u,%d,%d", seed, type, reserved);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSourceFormat(int32_t*, int32_t*, int32_t*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetOutputFormat(int32_t*, int32_t*, int32_t*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAmplitude(int32_t*, int32_t*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetDisplacementOffset(int32_t*, int32_t*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetDrift(int32_t*, int32_t*, int32_t*, int32_t*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetScaleShifts(int32_t*, int32_t*, int32_t*, int32_t*, int32_t*,
                                             int32_t*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetOctaves(int32_t*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetRect(GlintRect*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetSourceFormat(int32_t w, int32_t h, int32_t d) override {
        CALL("SetSourceFormat", "%d,%d,%d", w, h, d);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetOutputFormat(int32_t w, int32_t h, int32_t d) override {
        CALL("SetOutputFormat", "%d,%d,%d", w, h, d);
        frame_.width = w;
        frame_.height = h;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetAmplitude(int32_t u, int32_t v) override {
        CALL("SetAmplitude", "%d,%d", u, v);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetDisplacementOffset(int32_t u, int32_t v) override {
        CALL("SetDisplacementOffset", "%d,%d", u, v);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetDrift(int32_t ux, int32_t uy, int32_t vx, int32_t vy) override {
        CALL("SetDrift", "%d,%d,%d,%d", ux, uy, vx, vy);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetScaleShifts(int32_t ux, int32_t uy, int32_t ut, int32_t vx,
                                             int32_t vy, int32_t vt) override {
        CALL("SetScaleShifts", "%d,%d,%d,%d,%d,%d", ux, uy, ut, vx, vy, vt);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetOctaves(int32_t n) override {
        CALL("SetOctaves", "%d", n);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetRect(const GlintRect* r) override {
        CALL("SetRect", "%d,%d,%d,%d", r->left, r->top, r->right, r->bottom);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Render(uint32_t frame, void* destination, int32_t pitch,
                                     const void* source, int32_t sourcePitch) override {
        Log("Render(%u,%d,%d)", frame, pitch, sourcePitch);
        if (HRESULT hr = RenderOutcome(frame)) return hr;
        if (source == nullptr) return E_INVALIDARG;
        return frame_.Fill(frame, destination, pitch);
    }

  private:
    IUnknown* host_;
    Frame frame_;
};

// Counts the references of itself and of the effects it made; frees them all
// when the count reaches 0.
class Host final : public IUnknown {
  public:
    // The count starts at 0, so a new host belongs to nobody until a QueryInterface succeeds.
    Host() { ++liveObjects; }
    ~Host() {
        // An effect that was never asked for is null, and deleting null does nothing. A host with
        // both effects takes 3 off liveObjects in all.
        delete palette_;
        delete displacement_;
        --liveObjects;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        // The answer is this same pointer whichever interface the question comes through, as COM
        // requires for object identity. This query is neither logged nor open to a scripted
        // failure.
        if (SameId(iid, IID_IUnknown)) {
            *out = static_cast<IUnknown*>(this);
        } else if (SameId(iid, IID_IPaletteNoiseEffect)) {
            Log("QueryInterface(IID_IPaletteNoiseEffect)");
            if (HRESULT hr = Outcome("QueryInterface")) return hr;
            // Made at the first request and kept, so later requests get the same object with its
            // stored size.
            if (palette_ == nullptr) palette_ = new PaletteFx(this);
            *out = static_cast<IPaletteNoiseEffect*>(palette_);
        } else if (SameId(iid, IID_IDisplacementEffect)) {
            Log("QueryInterface(IID_IDisplacementEffect)");
            if (HRESULT hr = Outcome("QueryInterface")) return hr;
            if (displacement_ == nullptr) displacement_ = new DisplacementFx(this);
            *out = static_cast<IDisplacementEffect*>(displacement_);
        } else {
            return E_NOINTERFACE;
        }
        // Reached only on success; on a failure *out stays null and the count is unchanged.
        ++count_;
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++count_); }
    ULONG STDMETHODCALLTYPE Release() override {
        // Kept in a local, because count_ is gone once the object has deleted itself.
        int left = --count_;
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

  private:
    int count_ = 0;
    PaletteFx* palette_ = nullptr;
    DisplacementFx* displacement_ = nullptr;
};

class Factory final : public IClassFactory {
  public:
    Factory() { ++liveObjects; }
    ~Factory() { --liveObjects; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        if (!SameId(iid, IID_IUnknown) && !SameId(iid, IID_IClassFactory)) return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++count_); }
    ULONG STDMETHODCALLTYPE Release() override {
        int left = --count_;
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        Log("CreateInstance(%s,%s)", outer == nullptr ? "null" : "outer",
            SameId(iid, IID_IUnknown) ? "IID_IUnknown" : "other");
        *out = nullptr;
        if (HRESULT hr = Outcome("CreateInstance")) return hr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        Host* host = new Host;
        HRESULT hr = host->QueryInterface(iid, out);
        // The count is still 0 after a failed query, so the host is deleted directly; Release
        // would take the count to -1 and not free it. On success the count is 1, held by the
        // caller.
        if (FAILED(hr)) delete host;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        // A true value adds a lock and a false one takes one off; while the sum is not 0,
        // DllCanUnloadNow answers S_FALSE.
        serverLocks += lock ? 1 : -1;
        return S_OK;
    }

  private:
    int count_ = 0;
};

}  // namespace

// Exported with C linkage and default visibility so that a loader can find it by its plain name.
extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid,
                                                                            REFIID iid,
                                                                            void** out) {
    Log("DllGetClassObject(%s,%s)",
        SameId(clsid, CLSID_GlintEffects) ? "CLSID_GlintEffects" : "other",
        SameId(iid, IID_IClassFactory) ? "IID_IClassFactory" : "other");
    *out = nullptr;
    if (HRESULT hr = Outcome("DllGetClassObject")) return hr;
    if (!SameId(clsid, CLSID_GlintEffects)) return CLASS_E_CLASSNOTAVAILABLE;
    Factory* factory = new Factory;
    HRESULT hr = factory->QueryInterface(iid, out);
    if (FAILED(hr)) delete factory;
    return hr;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    // The log shows the counts at the time of the call: "DllCanUnloadNow(2,0)" fits a host with
    // one effect still held, and "DllCanUnloadNow(0,0)" means that all objects and locks are gone.
    Log("DllCanUnloadNow(%d,%d)", liveObjects, serverLocks);
    return liveObjects == 0 && serverLocks == 0 ? S_OK : S_FALSE;
}

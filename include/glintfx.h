/*
 * glintfx.h - client interface of the glintfx effect server.
 *
 * glintfx is an in-process COM server that renders animated image effects into
 * 32-bit frames (little-endian 0xAARRGGBB pixels). A client obtains the class
 * factory of CLSID_GlintEffects (CoCreateInstance, or DllGetClassObject of the
 * loaded module), creates an effect host, and asks the host for an effect
 * interface; every such request makes a new effect object with default settings:
 *
 *   IPaletteNoiseEffect   adds animated fractal noise to the palette indices of
 *                         an 8-bit image, clamps them to 0..255, looks them up in
 *                         a 256-colour palette, optionally composites against a
 *                         background through a colour key.
 *   IDisplacementEffect   copies every pixel of a 32-bit image from a position
 *                         moved by two independent noise fields.
 *
 * Typical palette-noise set-up (each call returns S_OK):
 *
 *   fx->Initialize(seed, 17, 0);          // probe the processor, seed the noise
 *   fx->SetSourceFormat(640, 480, 8);
 *   fx->SetOutputFormat(640, 480, 32);    // chooses the renderer, resets the rect
 *   fx->SetPalette(1024, palette);        // 256 entries of 0xAARRGGBB
 *   fx->SetAmplitude(8);                  // indices move by up to about 2^6
 *   fx->SetScaleShifts(3, 3, 4);          // cells of 8 x 8 pixels and 16 frames
 *   fx->SetOctaves(4);
 *   for (frame = 0;; ++frame)
 *       fx->Render(frame, pixels, 640 * 4, indices, 640);
 *
 * Amplitudes run from 0 (off) to 32; a scale exponent k makes one noise cell 2^k
 * pixels (or frames) long; the frame counter's low 16 bits drive the animation,
 * which therefore repeats every 65536 frames.
 *
 * The header serves C and C++ alike: C++ sees abstract classes, C (or C++ with
 * CINTERFACE) sees vtable structs, with IPaletteNoiseEffect_Render(This, ...)
 * style call macros when COBJMACROS is defined. Interface ids and the class id
 * are declared here; define GLINTFX_DEFINE_GUIDS in exactly one source file of a
 * client before including this header to define them there.
 *
 * The environment variable GLINTFX_KERNEL, read once when the library is loaded,
 * forces the arithmetic kernel for the whole process, so that the shipped library
 * can be tested and compared per processor feature: "scalar" (the scalar
 * renderers), "plain" (the packed arithmetic in plain integers), "mmx", "sse2",
 * "avx2", "avx512" or "neon". A kernel this build or this processor does not have,
 * and any other value, is ignored: the library then chooses as it does without
 * the variable (the fastest kernel the processor runs). GlintfxDescribeKernel
 * (below; not in glintfx.dll) reports the request and what runs instead. Every kernel renders the
 * same frames bit for bit; the scalar renderers render the frames of a processor
 * without the packed-integer instructions.
 *
 * Threads: the library starts no thread, and the class is registered with
 * ThreadingModel "Both", so its objects may be called from any thread. Separate
 * effect objects (of one host or of several) render in parallel. One effect
 * object is safe but serial: it holds a lock of its own for the whole of each of
 * its operations (all but the three IUnknown ones, which the host serialises), so
 * calls from two threads at once run one after the other and each gives what it
 * gives alone. Threads that share an object still each need a destination of
 * their own, and a setting that one thread changes applies to every later call.
 * The lock costs about 7 ns per call uncontended, under 0.01 % of a 640 x 480
 * frame. On Windows, Initialize reseeds the process-wide srand/rand (slot 3).
 *
 * On Windows the types come from the system headers and methods are __stdcall.
 * Elsewhere (the native build of the same server, libglintfx.so) this header
 * supplies the few COM types it needs with the same layout.
 */
#ifndef GLINTFX_H
#define GLINTFX_H

#include <stdint.h>

#ifdef _WIN32
#include <objbase.h>
#include <unknwn.h>
#else
#include <stddef.h>
#endif

#ifdef __cplusplus
#define GLINTFX_EXTERN_C extern "C"
#else
#define GLINTFX_EXTERN_C extern
#endif

/*
 * Widest output frame that either effect accepts: SetOutputFormat refuses a wider
 * one with E_INVALIDARG and changes nothing. 2^20 pixels is 64 times the widest
 * frame of today's video formats and 16 times the widest JPEG, yet it bounds the
 * row buffers that one call can make to 4 MiB each, whatever a client asks for.
 */
#define GLINTFX_MAX_OUTPUT_WIDTH 1048576

/* ------------------------------------------------------------------ COM types */
#ifndef _WIN32

typedef int32_t HRESULT;
typedef uint32_t ULONG;
typedef int32_t BOOL;

typedef struct _GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
#ifdef __cplusplus
#define REFIID const IID&
#define REFCLSID const CLSID&
#else
#define REFIID const IID*
#define REFCLSID const CLSID*
#endif

#define STDMETHODCALLTYPE
#define STDAPICALLTYPE

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111L)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

GLINTFX_EXTERN_C const IID IID_IUnknown;
GLINTFX_EXTERN_C const IID IID_IClassFactory;

#if defined(__cplusplus) && !defined(CINTERFACE)
struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
};
struct IClassFactory : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) = 0;
};
#else
typedef struct IUnknown IUnknown;
typedef struct IClassFactory IClassFactory;
/* clang-format off */
typedef struct IUnknownVtbl {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(IUnknown* This, REFIID iid, void** out);
    ULONG(STDMETHODCALLTYPE* AddRef)(IUnknown* This);
    ULONG(STDMETHODCALLTYPE* Release)(IUnknown* This);
} IUnknownVtbl;
/* clang-format on */
struct IUnknown {
    const IUnknownVtbl* lpVtbl;
};
/* clang-format off */
typedef struct IClassFactoryVtbl {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(IClassFactory* This, REFIID iid, void** out);
    ULONG(STDMETHODCALLTYPE* AddRef)(IClassFactory* This);
    ULONG(STDMETHODCALLTYPE* Release)(IClassFactory* This);
    HRESULT(STDMETHODCALLTYPE* CreateInstance)(IClassFactory* This, IUnknown* outer, REFIID iid,
                                               void** out);
    HRESULT(STDMETHODCALLTYPE* LockServer)(IClassFactory* This, BOOL lock);
} IClassFactoryVtbl;
/* clang-format on */
struct IClassFactory {
    const IClassFactoryVtbl* lpVtbl;
};
#ifdef COBJMACROS
#define IUnknown_QueryInterface(This, iid, out) ((This)->lpVtbl->QueryInterface(This, iid, out))
#define IUnknown_AddRef(This) ((This)->lpVtbl->AddRef(This))
#define IUnknown_Release(This) ((This)->lpVtbl->Release(This))
#define IClassFactory_QueryInterface(This, iid, out) \
    ((This)->lpVtbl->QueryInterface(This, iid, out))
#define IClassFactory_AddRef(This) ((This)->lpVtbl->AddRef(This))
#define IClassFactory_Release(This) ((This)->lpVtbl->Release(This))
#define IClassFactory_CreateInstance(This, outer, iid, out) \
    ((This)->lpVtbl->CreateInstance(This, outer, iid, out))
#define IClassFactory_LockServer(This, lock) ((This)->lpVtbl->LockServer(This, lock))
#endif
#endif

#endif /* !_WIN32 */

#ifndef SELFREG_E_CLASS
#define SELFREG_E_CLASS ((HRESULT)0x80040201L)
#endif

/* ------------------------------------------------------------- identifiers */
#ifdef GLINTFX_DEFINE_GUIDS
#ifdef __cplusplus
#define GLINTFX_GUID_LINKAGE extern "C"
#else
#define GLINTFX_GUID_LINKAGE
#endif
#define GLINTFX_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    GLINTFX_GUID_LINKAGE const GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#else
#define GLINTFX_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    GLINTFX_EXTERN_C const GUID name
#endif

/* {98B3CCC1-5205-11D2-82BF-00A0C9A39C42} */
GLINTFX_GUID(CLSID_GlintEffects, 0x98B3CCC1, 0x5205, 0x11D2, 0x82, 0xBF, 0x00, 0xA0, 0xC9, 0xA3,
             0x9C, 0x42);
/* {98B3CCC2-5205-11D2-82BF-00A0C9A39C42} */
GLINTFX_GUID(IID_IPaletteNoiseEffect, 0x98B3CCC2, 0x5205, 0x11D2, 0x82, 0xBF, 0x00, 0xA0, 0xC9,
             0xA3, 0x9C, 0x42);
/* {98B3CCC3-5205-11D2-82BF-00A0C9A39C42} */
GLINTFX_GUID(IID_IDisplacementEffect, 0x98B3CCC3, 0x5205, 0x11D2, 0x82, 0xBF, 0x00, 0xA0, 0xC9,
             0xA3, 0x9C, 0x42);

#if !defined(_WIN32) && defined(GLINTFX_DEFINE_GUIDS)
GLINTFX_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
             0x46);
GLINTFX_GUID(IID_IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00,
             0x00, 0x46);
#endif

/* --------------------------------------------------------- shared types */

/* Effect types given to Initialize. 1 and 2 allow one octave only. */
#define GLINTFX_EFFECT_TYPE_1 1
#define GLINTFX_EFFECT_TYPE_2 2
#define GLINTFX_EFFECT_TYPE_17 17
#define GLINTFX_EFFECT_TYPE_18 18

/* A rectangle of the output frame; right and bottom are exclusive. Same layout
 * as the Win32 RECT. */
typedef struct GlintRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} GlintRect;

/* ----------------------------------------------------- IPaletteNoiseEffect */
/*
 * IPaletteNoiseEffect - {98B3CCC2-5205-11D2-82BF-00A0C9A39C42}
 *
 * Status codes: S_OK, E_INVALIDARG (refused argument; the object keeps its state
 * unless said otherwise), E_FAIL (no renderer or no usable configuration for the
 * path that the amplitude selects), E_OUTOFMEMORY. Getters with several outs skip
 * null ones; getters with one out refuse a null one with E_INVALIDARG.
 *
 * Slot  Operation
 *  3    Initialize(seed, effectType, reserved)
 *         Probes the processor, refills the noise from seed, then takes the type:
 *         1 or 2 (one octave; octaves set to 1) or 17 or 18 (any octave count).
 *         Another type: E_INVALIDARG, after the probe and the refill; the type and
 *         the octave count stay. Selects nothing. The noise of a seed is the
 *         same on every platform: its lattice is drawn with the Windows C
 *         run-time's rand() formula. glintfx.dll draws from the run-time's
 *         process-wide srand/rand, which Initialize reseeds and leaves 1536
 *         draws past the seed; every other build (libglintfx.so) runs the same
 *         formula on a generator of its own and leaves the process's rand()
 *         alone, so concurrent Initialize calls never disturb each other.
 *  4    GetSourceFormat(width, height, depth)
 *  5    GetOutputFormat(width, height, depth)
 *  6    GetAmplitude(amplitude)
 *  7    GetIndexOffset(offset)
 *  8    GetDrift(driftX, driftY)
 *  9    GetScaleShifts(xShift, yShift, timeShift)
 * 10    GetOctaves(octaves)
 * 11    GetRect(rect)
 * 12    SetSourceFormat(width, height, depth)
 *         depth 8 or 16; width and height 0 or more, else E_INVALIDARG and nothing
 *         is stored. Only Render's check sourcePitch >= width reads them.
 * 13    SetOutputFormat(width, height, depth)
 *         depth 32; width 0 .. GLINTFX_MAX_OUTPUT_WIDTH and height 0 or more,
 *         else E_INVALIDARG and nothing changes. Resets the rect to the whole frame, selects both
 *         renderers, and (once Initialize has set a type) grows the noise row
 *         buffer to width entries; it never shrinks. If that allocation fails:
 *         E_OUTOFMEMORY and the object keeps its previous state.
 * 14    SetAmplitude(amplitude)           0 (noise off) .. 32
 * 15    SetIndexOffset(offset)            any value, added to every index
 * 16    SetDrift(driftX, driftY)          any values, columns / rows per frame
 * 17    SetScaleShifts(xShift, yShift, timeShift)
 *         each 0 or more (used modulo 32); one negative: E_INVALIDARG, none stored.
 * 18    SetOctaves(octaves)
 *         1 or more; above 1 only for types 17 and 18, otherwise octaves becomes 1
 *         and the result is E_INVALIDARG.
 * 19    SetRect(rect)
 *         0 <= left <= right <= output width, 0 <= top <= bottom <= output height.
 * 20    Render(frame, destination, destinationPitch, source, sourcePitch)
 *         destination: output height rows of destinationPitch bytes, pixel rows
 *         stepping by destinationPitch / 4 (rounded down); source: output height
 *         rows of sourcePitch bytes of palette indices, or null at amplitude 0
 *         (opaque grey). Amplitude 0 writes whole rows of destinationPitch / 4
 *         pixels and reads as many indices per source row; above 0 only the rect
 *         is written and columns rect.left .. rect.right - 1 are read.
 *         E_INVALIDARG: null destination; destinationPitch < 4 x output width;
 *         sourcePitch < source width; a null source above amplitude 0; output
 *         height x either pitch above 0x7FFFFFFF bytes; a source row that does not
 *         hold the indices read (sourcePitch < destinationPitch / 4 at amplitude
 *         0, sourcePitch < rect.right above 0).
 *         E_FAIL: no renderer for the path (no output format yet; no type at the
 *         last selection; types 1 and 2 in transparency mode 1 above amplitude
 *         0); a source given without a palette of at least 1024 bytes; in
 *         transparency mode 1 a background that does not cover every pixel
 *         written (output height rows of destinationPitch / 4 pixels at amplitude
 *         0, the rect above 0); above amplitude 0 no row buffer of output width
 *         entries (SetOutputFormat ran before Initialize: call it again).
 *         A refused Render draws nothing. Render allocates nothing.
 * 21    SetPalette(size, bytes)
 *         Copies size bytes (256 entries 0xAARRGGBB need 1024). bytes null with
 *         size above 0: E_INVALIDARG. If the copy cannot be allocated:
 *         E_OUTOFMEMORY and the object has no palette any more.
 * 22    SetBackground(pixels, width, height, depth)
 *         Copies width x height 32-bit pixels (tightly packed rows). Negative
 *         width or height, depth other than 32, null pixels, a width above
 *         0x1FFFFFFF or more than 0xFFFFFFFF bytes: E_INVALIDARG. No memory for
 *         the copy: E_OUTOFMEMORY. On any failure the previous background stays.
 * 23    GetBackground(pixels, width, height)
 *         The object's own copy (null if none), valid until the next successful
 *         SetBackground or the object's end.
 * 24    GetTransparencyMode(mode)
 * 25    SetTransparencyMode(mode)
 *         0 (write the effect's colours) or 1 (composite with the background
 *         through the colour key); selects both renderers again. At amplitude 0
 *         the background shows where its low 24 bits differ from the key's low
 *         24 bits; above 0 where they differ from the whole key, made opaque.
 * 26    GetColorKey(key)
 * 27    SetColorKey(key)                  any value, 0x00RRGGBB
 * 28    GetReservedFlag(flag)
 * 29    SetReservedFlag(flag)             0 or 1; read by nothing else
 */
#if defined(__cplusplus) && !defined(CINTERFACE)
struct IPaletteNoiseEffect : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Initialize(uint32_t seed, int32_t effectType,
                                                 int32_t reserved) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSourceFormat(int32_t* width, int32_t* height,
                                                      int32_t* depth) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputFormat(int32_t* width, int32_t* height,
                                                      int32_t* depth) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAmplitude(int32_t* amplitude) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetIndexOffset(int32_t* offset) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDrift(int32_t* driftX, int32_t* driftY) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetScaleShifts(int32_t* xShift, int32_t* yShift,
                                                     int32_t* timeShift) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOctaves(int32_t* octaves) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRect(GlintRect* rect) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSourceFormat(int32_t width, int32_t height,
                                                      int32_t depth) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOutputFormat(int32_t width, int32_t height,
                                                      int32_t depth) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAmplitude(int32_t amplitude) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetIndexOffset(int32_t offset) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDrift(int32_t driftX, int32_t driftY) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetScaleShifts(int32_t xShift, int32_t yShift,
                                                     int32_t timeShift) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOctaves(int32_t octaves) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetRect(const GlintRect* rect) = 0;
    virtual HRESULT STDMETHODCALLTYPE Render(uint32_t frame, void* destination,
                                             int32_t destinationPitch, const void* source,
                                             int32_t sourcePitch) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPalette(uint32_t size, const void* bytes) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBackground(const void* pixels, int32_t width,
                                                    int32_t height, int32_t depth) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBackground(const void** pixels, int32_t* width,
                                                    int32_t* height) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTransparencyMode(int32_t* mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetTransparencyMode(int32_t mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetColorKey(uint32_t* key) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetColorKey(uint32_t key) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetReservedFlag(int32_t* flag) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetReservedFlag(int32_t flag) = 0;
};
#else
typedef struct IPaletteNoiseEffect IPaletteNoiseEffect;
/* clang-format off */
typedef struct IPaletteNoiseEffectVtbl {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(IPaletteNoiseEffect* This, REFIID iid, void** out);
    ULONG(STDMETHODCALLTYPE* AddRef)(IPaletteNoiseEffect* This);
    ULONG(STDMETHODCALLTYPE* Release)(IPaletteNoiseEffect* This);
    HRESULT(STDMETHODCALLTYPE* Initialize)(IPaletteNoiseEffect* This, uint32_t seed,
                                           int32_t effectType, int32_t reserved);
    HRESULT(STDMETHODCALLTYPE* GetSourceFormat)(IPaletteNoiseEffect* This, int32_t* width,
                                                int32_t* height, int32_t* depth);
    HRESULT(STDMETHODCALLTYPE* GetOutputFormat)(IPaletteNoiseEffect* This, int32_t* width,
                                                int32_t* height, int32_t* depth);
    HRESULT(STDMETHODCALLTYPE* GetAmplitude)(IPaletteNoiseEffect* This, int32_t* amplitude);
    HRESULT(STDMETHODCALLTYPE* GetIndexOffset)(IPaletteNoiseEffect* This, int32_t* offset);
    HRESULT(STDMETHODCALLTYPE* GetDrift)(IPaletteNoiseEffect* This, int32_t* driftX,
                                         int32_t* driftY);
    HRESULT(STDMETHODCALLTYPE* GetScaleShifts)(IPaletteNoiseEffect* This, int32_t* xShift,
                                               int32_t* yShift, int32_t* timeShift);
    HRESULT(STDMETHODCALLTYPE* GetOctaves)(IPaletteNoiseEffect* This, int32_t* octaves);
    HRESULT(STDMETHODCALLTYPE* GetRect)(IPaletteNoiseEffect* This, GlintRect* rect);
    HRESULT(STDMETHODCALLTYPE* SetSourceFormat)(IPaletteNoiseEffect* This, int32_t width,
                                                int32_t height, int32_t depth);
    HRESULT(STDMETHODCALLTYPE* SetOutputFormat)(IPaletteNoiseEffect* This, int32_t width,
                                                int32_t height, int32_t depth);
    HRESULT(STDMETHODCALLTYPE* SetAmplitude)(IPaletteNoiseEffect* This, int32_t amplitude);
    HRESULT(STDMETHODCALLTYPE* SetIndexOffset)(IPaletteNoiseEffect* This, int32_t offset);
    HRESULT(STDMETHODCALLTYPE* SetDrift)(IPaletteNoiseEffect* This, int32_t driftX,
                                         int32_t driftY);
    HRESULT(STDMETHODCALLTYPE* SetScaleShifts)(IPaletteNoiseEffect* This, int32_t xShift,
                                               int32_t yShift, int32_t timeShift);
    HRESULT(STDMETHODCALLTYPE* SetOctaves)(IPaletteNoiseEffect* This, int32_t octaves);
    HRESULT(STDMETHODCALLTYPE* SetRect)(IPaletteNoiseEffect* This, const GlintRect* rect);
    HRESULT(STDMETHODCALLTYPE* Render)(IPaletteNoiseEffect* This, uint32_t frame,
                                       void* destination, int32_t destinationPitch,
                                       const void* source, int32_t sourcePitch);
    HRESULT(STDMETHODCALLTYPE* SetPalette)(IPaletteNoiseEffect* This, uint32_t size,
                                           const void* bytes);
    HRESULT(STDMETHODCALLTYPE* SetBackground)(IPaletteNoiseEffect* This, const void* pixels,
                                              int32_t width, int32_t height, int32_t depth);
    HRESULT(STDMETHODCALLTYPE* GetBackground)(IPaletteNoiseEffect* This, const void** pixels,
                                              int32_t* width, int32_t* height);
    HRESULT(STDMETHODCALLTYPE* GetTransparencyMode)(IPaletteNoiseEffect* This, int32_t* mode);
    HRESULT(STDMETHODCALLTYPE* SetTransparencyMode)(IPaletteNoiseEffect* This, int32_t mode);
    HRESULT(STDMETHODCALLTYPE* GetColorKey)(IPaletteNoiseEffect* This, uint32_t* key);
    HRESULT(STDMETHODCALLTYPE* SetColorKey)(IPaletteNoiseEffect* This, uint32_t key);
    HRESULT(STDMETHODCALLTYPE* GetReservedFlag)(IPaletteNoiseEffect* This, int32_t* flag);
    HRESULT(STDMETHODCALLTYPE* SetReservedFlag)(IPaletteNoiseEffect* This, int32_t flag);
} IPaletteNoiseEffectVtbl;
/* clang-format on */
struct IPaletteNoiseEffect {
    const IPaletteNoiseEffectVtbl* lpVtbl;
};
#ifdef COBJMACROS
#define IPaletteNoiseEffect_QueryInterface(This, iid, out) \
    ((This)->lpVtbl->QueryInterface(This, iid, out))
#define IPaletteNoiseEffect_AddRef(This) ((This)->lpVtbl->AddRef(This))
#define IPaletteNoiseEffect_Release(This) ((This)->lpVtbl->Release(This))
#define IPaletteNoiseEffect_Initialize(This, ...) ((This)->lpVtbl->Initialize(This, __VA_ARGS__))
#define IPaletteNoiseEffect_GetSourceFormat(This, ...) \
    ((This)->lpVtbl->GetSourceFormat(This, __VA_ARGS__))
#define IPaletteNoiseEffect_GetOutputFormat(This, ...) \
    ((This)->lpVtbl->GetOutputFormat(This, __VA_ARGS__))
#define IPaletteNoiseEffect_GetAmplitude(This, ...) \
    ((This)->lpVtbl->GetAmplitude(This, __VA_ARGS__))
#define IPaletteNoiseEffect_GetIndexOffset(This, ...) \
    ((This)->lpVtbl->GetIndexOffset(This, __VA_ARGS__))
#define IPaletteNoiseEffect_GetDrift(This, ...) ((This)->lpVtbl->GetDrift(This, __VA_ARGS__))
#define IPaletteNoiseEffect_GetScaleShifts(This, ...) \
    ((This)->lpVtbl->GetScaleShifts(This, __VA_ARGS__))
#define IPaletteNoiseEffect_GetOctaves(This, ...) ((This)->lpVtbl->GetOctaves(This, __VA_ARGS__))
#define IPaletteNoiseEffect_GetRect(This, ...) ((This)->lpVtbl->GetRect(This, __VA_ARGS__))
#define IPaletteNoiseEffect_SetSourceFormat(This, ...) \
    ((This)->lpVtbl->SetSourceFormat(This, __VA_ARGS__))
#define IPaletteNoiseEffect_SetOutputFormat(This, ...) \
    ((This)->lpVtbl->SetOutputFormat(This, __VA_ARGS__))
#define IPaletteNoiseEffect_SetAmplitude(This, ...) \
    ((This)->lpVtbl->SetAmplitude(This, __VA_ARGS__))
#define IPaletteNoiseEffect_SetIndexOffset(This, ...) \
    ((This)->lpVtbl->SetIndexOffset(This, __VA_ARGS__))
#define IPaletteNoiseEffect_SetDrift(This, ...) ((This)->lpVtbl->SetDrift(This, __VA_ARGS__))
#define IPaletteNoiseEffect_SetScaleShifts(This, ...) \
    ((This)->lpVtbl->SetScaleShifts(This, __VA_ARGS__))
#define IPaletteNoiseEffect_SetOctaves(This, ...) ((This)->lpVtbl->SetOctaves(This, __VA_ARGS__))
#define IPaletteNoiseEffect_SetRect(This, ...) ((This)->lpVtbl->SetRect(This, __VA_ARGS__))
#define IPaletteNoiseEffect_Render(This, ...) ((This)->lpVtbl->Render(This, __VA_ARGS__))
#define IPaletteNoiseEffect_SetPalette(This, ...) ((This)->lpVtbl->SetPalette(This, __VA_ARGS__))
#define IPaletteNoiseEffect_SetBackground(This, ...) \
    ((This)->lpVtbl->SetBackground(This, __VA_ARGS__))
#define IPaletteNoiseEffect_GetBackground(This, ...) \
    ((This)->lpVtbl->GetBackground(This, __VA_ARGS__))
#define IPaletteNoiseEffect_GetTransparencyMode(This, ...) \
    ((This)->lpVtbl->GetTransparencyMode(This, __VA_ARGS__))
#define IPaletteNoiseEffect_SetTransparencyMode(This, ...) \
    ((This)->lpVtbl->SetTransparencyMode(This, __VA_ARGS__))
#define IPaletteNoiseEffect_GetColorKey(This, ...) ((This)->lpVtbl->GetColorKey(This, __VA_ARGS__))
#define IPaletteNoiseEffect_SetColorKey(This, ...) ((This)->lpVtbl->SetColorKey(This, __VA_ARGS__))
#define IPaletteNoiseEffect_GetReservedFlag(This, ...) \
    ((This)->lpVtbl->GetReservedFlag(This, __VA_ARGS__))
#define IPaletteNoiseEffect_SetReservedFlag(This, ...) \
    ((This)->lpVtbl->SetReservedFlag(This, __VA_ARGS__))
#endif
#endif

/* ----------------------------------------------------- IDisplacementEffect */
/*
 * IDisplacementEffect - {98B3CCC3-5205-11D2-82BF-00A0C9A39C42}
 *
 * Copies every pixel of a rectangle of a 32-bit destination frame from a 32-bit
 * source pixel whose column is moved by the U noise field and whose row by the V
 * field; the moved position is clamped into the source. Defaults: effect type 18,
 * both amplitudes 32 (set them before rendering), one octave, everything else 0.
 * Typical set-up:
 *
 *   fx->Initialize(seed, 18, 0);
 *   fx->SetSourceFormat(640, 480, 32);
 *   fx->SetOutputFormat(640, 480, 32);    // chooses the renderer, resets the rect
 *   fx->SetAmplitude(6, 6);               // pixels move by up to about 2^4..2^5
 *   fx->SetScaleShifts(4, 4, 4, 4, 4, 4);
 *   for (frame = 0;; ++frame)
 *       fx->Render(frame, pixels, 640 * 4, image, 640 * 4);
 *
 * Status codes: S_OK, E_INVALIDARG, E_FAIL. Getters with several outs skip null
 * ones; getters with one out refuse a null one with E_INVALIDARG. A refused
 * argument changes nothing, except that Initialize with an unknown effect type
 * has already probed the processor and reseeded the noise. Initialize draws the
 * noise as IPaletteNoiseEffect's does: the same frames on every platform, and
 * the process's srand/rand reseeded on Windows only.
 *
 * Sizes: SetSourceFormat and SetOutputFormat refuse a negative width or height
 * (E_INVALIDARG); zero is accepted. SetOutputFormat also refuses a width above
 * GLINTFX_MAX_OUTPUT_WIDTH. No operation reports a failed allocation.
 *
 * Render(frame, destination, destinationPitch, source, sourcePitch): pitches are
 * signed byte distances between rows (negative for bottom-up images), divided by
 * 4 rounding down. The destination must hold the output frame and the source
 * sourceHeight rows of sourceWidth pixels; only the rectangle is written and only
 * the source area is read. Returns E_INVALIDARG for a null destination or
 * source; E_FAIL, drawing nothing, before the first successful SetOutputFormat,
 * while the source width or height is 0, or when the object could not allocate
 * its noise buffers (lattice at creation, rows at SetOutputFormat; a later
 * SetOutputFormat retries the rows). Before Initialize the noise lattice is all
 * zero, so each field then moves every pixel by the same amount.
 *
 * Slot  Operation
 *  3    Initialize(seed, effectType, reserved)
 *  4    GetSourceFormat(width, height, depth)
 *  5    GetOutputFormat(width, height, depth)
 *  6    GetAmplitude(uAmplitude, vAmplitude)
 *  7    GetDisplacementOffset(uOffset, vOffset)
 *  8    GetDrift(uDriftX, uDriftY, vDriftX, vDriftY)
 *  9    GetScaleShifts(uX, uY, uTime, vX, vY, vTime)
 * 10    GetOctaves(octaves)
 * 11    GetRect(rect)
 * 12    SetSourceFormat(width, height, depth)
 * 13    SetOutputFormat(width, height, depth)
 * 14    SetAmplitude(uAmplitude, vAmplitude)
 * 15    SetDisplacementOffset(uOffset, vOffset)
 * 16    SetDrift(uDriftX, uDriftY, vDriftX, vDriftY)
 * 17    SetScaleShifts(uX, uY, uTime, vX, vY, vTime)
 * 18    SetOctaves(octaves)
 * 19    SetRect(rect)
 * 20    Render(frame, destination, destinationPitch, source, sourcePitch)
 */
#if defined(__cplusplus) && !defined(CINTERFACE)
struct IDisplacementEffect : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Initialize(uint32_t seed, int32_t effectType,
                                                 int32_t reserved) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSourceFormat(int32_t* width, int32_t* height,
                                                      int32_t* depth) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputFormat(int32_t* width, int32_t* height,
                                                      int32_t* depth) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAmplitude(int32_t* uAmplitude, int32_t* vAmplitude) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDisplacementOffset(int32_t* uOffset, int32_t* vOffset) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDrift(int32_t* uDriftX, int32_t* uDriftY, int32_t* vDriftX,
                                               int32_t* vDriftY) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetScaleShifts(int32_t* uX, int32_t* uY, int32_t* uTime,
                                                     int32_t* vX, int32_t* vY, int32_t* vTime) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOctaves(int32_t* octaves) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRect(GlintRect* rect) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSourceFormat(int32_t width, int32_t height,
                                                      int32_t depth) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOutputFormat(int32_t width, int32_t height,
                                                      int32_t depth) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAmplitude(int32_t uAmplitude, int32_t vAmplitude) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDisplacementOffset(int32_t uOffset, int32_t vOffset) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDrift(int32_t uDriftX, int32_t uDriftY, int32_t vDriftX,
                                               int32_t vDriftY) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetScaleShifts(int32_t uX, int32_t uY, int32_t uTime,
                                                     int32_t vX, int32_t vY, int32_t vTime) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOctaves(int32_t octaves) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetRect(const GlintRect* rect) = 0;
    virtual HRESULT STDMETHODCALLTYPE Render(uint32_t frame, void* destination,
                                             int32_t destinationPitch, const void* source,
                                             int32_t sourcePitch) = 0;
};
#else
typedef struct IDisplacementEffect IDisplacementEffect;
/* clang-format off */
typedef struct IDisplacementEffectVtbl {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(IDisplacementEffect* This, REFIID iid, void** out);
    ULONG(STDMETHODCALLTYPE* AddRef)(IDisplacementEffect* This);
    ULONG(STDMETHODCALLTYPE* Release)(IDisplacementEffect* This);
    HRESULT(STDMETHODCALLTYPE* Initialize)(IDisplacementEffect* This, uint32_t seed,
                                           int32_t effectType, int32_t reserved);
    HRESULT(STDMETHODCALLTYPE* GetSourceFormat)(IDisplacementEffect* This, int32_t* width,
                                                int32_t* height, int32_t* depth);
    HRESULT(STDMETHODCALLTYPE* GetOutputFormat)(IDisplacementEffect* This, int32_t* width,
                                                int32_t* height, int32_t* depth);
    HRESULT(STDMETHODCALLTYPE* GetAmplitude)(IDisplacementEffect* This, int32_t* uAmplitude,
                                             int32_t* vAmplitude);
    HRESULT(STDMETHODCALLTYPE* GetDisplacementOffset)(IDisplacementEffect* This, int32_t* uOffset,
                                                      int32_t* vOffset);
    HRESULT(STDMETHODCALLTYPE* GetDrift)(IDisplacementEffect* This, int32_t* uDriftX,
                                         int32_t* uDriftY, int32_t* vDriftX, int32_t* vDriftY);
    HRESULT(STDMETHODCALLTYPE* GetScaleShifts)(IDisplacementEffect* This, int32_t* uX,
                                               int32_t* uY, int32_t* uTime, int32_t* vX,
                                               int32_t* vY, int32_t* vTime);
    HRESULT(STDMETHODCALLTYPE* GetOctaves)(IDisplacementEffect* This, int32_t* octaves);
    HRESULT(STDMETHODCALLTYPE* GetRect)(IDisplacementEffect* This, GlintRect* rect);
    HRESULT(STDMETHODCALLTYPE* SetSourceFormat)(IDisplacementEffect* This, int32_t width,
                                                int32_t height, int32_t depth);
    HRESULT(STDMETHODCALLTYPE* SetOutputFormat)(IDisplacementEffect* This, int32_t width,
                                                int32_t height, int32_t depth);
    HRESULT(STDMETHODCALLTYPE* SetAmplitude)(IDisplacementEffect* This, int32_t uAmplitude,
                                             int32_t vAmplitude);
    HRESULT(STDMETHODCALLTYPE* SetDisplacementOffset)(IDisplacementEffect* This, int32_t uOffset,
                                                      int32_t vOffset);
    HRESULT(STDMETHODCALLTYPE* SetDrift)(IDisplacementEffect* This, int32_t uDriftX,
                                         int32_t uDriftY, int32_t vDriftX, int32_t vDriftY);
    HRESULT(STDMETHODCALLTYPE* SetScaleShifts)(IDisplacementEffect* This, int32_t uX, int32_t uY,
                                               int32_t uTime, int32_t vX, int32_t vY,
                                               int32_t vTime);
    HRESULT(STDMETHODCALLTYPE* SetOctaves)(IDisplacementEffect* This, int32_t octaves);
    HRESULT(STDMETHODCALLTYPE* SetRect)(IDisplacementEffect* This, const GlintRect* rect);
    HRESULT(STDMETHODCALLTYPE* Render)(IDisplacementEffect* This, uint32_t frame,
                                       void* destination, int32_t destinationPitch,
                                       const void* source, int32_t sourcePitch);
} IDisplacementEffectVtbl;
/* clang-format on */
struct IDisplacementEffect {
    const IDisplacementEffectVtbl* lpVtbl;
};
#ifdef COBJMACROS
#define IDisplacementEffect_QueryInterface(This, iid, out) \
    ((This)->lpVtbl->QueryInterface(This, iid, out))
#define IDisplacementEffect_AddRef(This) ((This)->lpVtbl->AddRef(This))
#define IDisplacementEffect_Release(This) ((This)->lpVtbl->Release(This))
#define IDisplacementEffect_Initialize(This, ...) ((This)->lpVtbl->Initialize(This, __VA_ARGS__))
#define IDisplacementEffect_GetSourceFormat(This, ...) \
    ((This)->lpVtbl->GetSourceFormat(This, __VA_ARGS__))
#define IDisplacementEffect_GetOutputFormat(This, ...) \
    ((This)->lpVtbl->GetOutputFormat(This, __VA_ARGS__))
#define IDisplacementEffect_GetAmplitude(This, ...) \
    ((This)->lpVtbl->GetAmplitude(This, __VA_ARGS__))
#define IDisplacementEffect_GetDisplacementOffset(This, ...) \
    ((This)->lpVtbl->GetDisplacementOffset(This, __VA_ARGS__))
#define IDisplacementEffect_GetDrift(This, ...) ((This)->lpVtbl->GetDrift(This, __VA_ARGS__))
#define IDisplacementEffect_GetScaleShifts(This, ...) \
    ((This)->lpVtbl->GetScaleShifts(This, __VA_ARGS__))
#define IDisplacementEffect_GetOctaves(This, ...) ((This)->lpVtbl->GetOctaves(This, __VA_ARGS__))
#define IDisplacementEffect_GetRect(This, ...) ((This)->lpVtbl->GetRect(This, __VA_ARGS__))
#define IDisplacementEffect_SetSourceFormat(This, ...) \
    ((This)->lpVtbl->SetSourceFormat(This, __VA_ARGS__))
#define IDisplacementEffect_SetOutputFormat(This, ...) \
    ((This)->lpVtbl->SetOutputFormat(This, __VA_ARGS__))
#define IDisplacementEffect_SetAmplitude(This, ...) \
    ((This)->lpVtbl->SetAmplitude(This, __VA_ARGS__))
#define IDisplacementEffect_SetDisplacementOffset(This, ...) \
    ((This)->lpVtbl->SetDisplacementOffset(This, __VA_ARGS__))
#define IDisplacementEffect_SetDrift(This, ...) ((This)->lpVtbl->SetDrift(This, __VA_ARGS__))
#define IDisplacementEffect_SetScaleShifts(This, ...) \
    ((This)->lpVtbl->SetScaleShifts(This, __VA_ARGS__))
#define IDisplacementEffect_SetOctaves(This, ...) ((This)->lpVtbl->SetOctaves(This, __VA_ARGS__))
#define IDisplacementEffect_SetRect(This, ...) ((This)->lpVtbl->SetRect(This, __VA_ARGS__))
#define IDisplacementEffect_Render(This, ...) ((This)->lpVtbl->Render(This, __VA_ARGS__))
#endif
#endif

/* ----------------------------------------------------------- module exports */
/*
 * The four exports of glintfx.dll (and of the native libglintfx.so):
 *   DllGetClassObject(CLSID_GlintEffects, IID_IClassFactory or IID_IUnknown, &out)
 *   DllCanUnloadNow()     S_OK once no host reference and no LockServer remains
 *   DllRegisterServer()   writes HKCR\CLSID\{...} and its InprocServer32 key
 *   DllUnregisterServer() removes them and the product key
 */
typedef HRESULT(STDAPICALLTYPE* GlintDllGetClassObjectFn)(REFCLSID clsid, REFIID iid, void** out);
typedef HRESULT(STDAPICALLTYPE* GlintDllCanUnloadNowFn)(void);
typedef HRESULT(STDAPICALLTYPE* GlintDllRegisterServerFn)(void);
typedef HRESULT(STDAPICALLTYPE* GlintDllUnregisterServerFn)(void);

/*
 * The same four as functions, for a program that links the library directly
 * (-lglintfx, pkg-config glintfx, or the CMake target glintfx::glintfx) instead
 * of loading it at run time. On Windows the system headers declare them the
 * same way; COM clients there use CoCreateInstance instead.
 */
GLINTFX_EXTERN_C HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out);
GLINTFX_EXTERN_C HRESULT STDAPICALLTYPE DllCanUnloadNow(void);
GLINTFX_EXTERN_C HRESULT STDAPICALLTYPE DllRegisterServer(void);
GLINTFX_EXTERN_C HRESULT STDAPICALLTYPE DllUnregisterServer(void);

/* ------------------------------------------------------ the kernel in force */
/*
 * Which arithmetic this process renders with, and why. Plain C functions beside
 * the four exports of libglintfx.so and of the playground's WebAssembly modules;
 * glintfx.dll exports its four entry points and nothing else, so Windows clients
 * do not have them. Safe on any thread; the answer is the same for every effect
 * object of the process.
 *
 * GlintfxKernel() names what the effects run: "scalar" (the scalar renderers) or
 * a packed kernel: "plain", "mmx", "sse2", "avx2", "avx512" or "neon". The text
 * is the library's own and lives as long as the library.
 *
 * GlintfxDescribeKernel(text, capacity) writes one line, NUL-terminated and cut to
 * capacity - 1 characters (nothing when capacity is 0), and returns the length
 * of the whole line, as snprintf does. Its clauses, separated by "; ":
 *   the choice    "automatic: avx2" (no GLINTFX_KERNEL), "sse2 requested: sse2",
 *                 "avx512 requested, not supported: avx2", "unknown kernel
 *                 requested: avx2", "scalar requested: scalar", and on a
 *                 processor without MMX "automatic, no packed arithmetic:
 *                 scalar"; the word after its last ": " is GlintfxKernel()
 *   the passes    "palette passes avx2", "displacement sweep avx2": the row
 *                 passes that follow the noise ("scalar" for the scalar loops)
 *   the processor "processor mmx sse2 avx2 avx512 avx512vbmi" (or "none")
 * for example
 *   avx512 requested, not supported: avx2; palette passes avx2;
 *   displacement sweep avx2; processor mmx sse2 avx2
 * (one line). 200 bytes always hold it.
 */
#ifndef _WIN32
GLINTFX_EXTERN_C const char* GlintfxKernel(void);
GLINTFX_EXTERN_C uint32_t GlintfxDescribeKernel(char* text, uint32_t capacity);
typedef const char* (*GlintfxKernelFn)(void);
typedef uint32_t (*GlintfxDescribeKernelFn)(char* text, uint32_t capacity);
#endif

#endif /* GLINTFX_H */

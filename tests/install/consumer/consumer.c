/*
 * A program that links libglintfx directly, as a user of the installed library
 * does: it calls DllGetClassObject by name, renders one frame of each effect,
 * and compares each frame with the one that a second copy of the library,
 * loaded at run time with dlopen, renders from the same settings.
 *
 *   consumer OTHER_LIBRARY
 *
 * Prints where the linked library was found, then "frames equal" when every
 * check held; exits 1 otherwise. Built as C and as C++ (consumer.cpp).
 */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE /* dladdr */
#endif
#define COBJMACROS
#define GLINTFX_DEFINE_GUIDS
#include <glintfx.h>

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#ifdef __cplusplus
/* The COM headers take GUID arguments by reference in C++ and by pointer in C, so this lets one
   call compile in both languages. */
#define REF(id) (id)
#else
#define REF(id) (&(id))
#endif

#define WIDTH 48
#define HEIGHT 32

/* CHECK only adds to this and carries on, so one run reports each failed check; main turns a
   nonzero count into exit code 1. */
static int failures = 0;
#define CHECK(expr)                                                                \
    do {                                                                           \
        if (!(expr)) {                                                             \
            fprintf(stderr, "consumer.c:%d: check failed: %s\n", __LINE__, #expr); \
            ++failures;                                                            \
        }                                                                          \
    } while (0)

/* Asks the given library for its class factory and has that make the effect. The caller owns the
   one reference returned and must release it; NULL means a step failed and was already counted. */
static void* create(GlintDllGetClassObjectFn get_class_object, REFIID iid) {
    IClassFactory* factory = NULL;
    void* effect = NULL;
    CHECK(get_class_object(REF(CLSID_GlintEffects), REF(IID_IClassFactory), (void**)&factory) ==
          S_OK);
    if (factory == NULL) return NULL;
    CHECK(IClassFactory_CreateInstance(factory, NULL, iid, &effect) == S_OK);
    /* The factory is needed for one object only, and a reference left on it could keep the unload
       checks at the end of main from passing. */
    IClassFactory_Release(factory);
    return effect;
}

static void render_palette(GlintDllGetClassObjectFn get_class_object, uint32_t* frame) {
    static uint8_t indices[HEIGHT * WIDTH];
    uint32_t palette[256];
    IPaletteNoiseEffect* fx;
    int i;
    /* Gives each index its own opaque colour: entry 10 is 0xFF0A00F5. */
    for (i = 0; i < 256; ++i) palette[i] = 0xFF000000u | ((uint32_t)i << 16) | (uint32_t)(255 - i);
    /* Column times 5 plus row times 3, cut to a byte: i = 50 is column 2, row 1, giving 13, while
       the last pixel's 328 wraps to 72. */
    for (i = 0; i < WIDTH * HEIGHT; ++i) indices[i] = (uint8_t)(i % WIDTH * 5 + i / WIDTH * 3);
    fx = (IPaletteNoiseEffect*)create(get_class_object, REF(IID_IPaletteNoiseEffect));
    /* The frame then stays all zero, which main's distinct_values check also rejects. */
    if (fx == NULL) return;
    CHECK(IPaletteNoiseEffect_Initialize(fx, 4321, GLINTFX_EFFECT_TYPE_17, 0) == S_OK);
    CHECK(IPaletteNoiseEffect_SetSourceFormat(fx, WIDTH, HEIGHT, 8) == S_OK);
    CHECK(IPaletteNoiseEffect_SetOutputFormat(fx, WIDTH, HEIGHT, 32) == S_OK);
    CHECK(IPaletteNoiseEffect_SetPalette(fx, sizeof palette, palette) == S_OK);
    CHECK(IPaletteNoiseEffect_SetAmplitude(fx, 9) == S_OK);
    CHECK(IPaletteNoiseEffect_SetScaleShifts(fx, 3, 2, 2) == S_OK);
    CHECK(IPaletteNoiseEffect_SetOctaves(fx, 3) == S_OK);
    CHECK(IPaletteNoiseEffect_SetDrift(fx, 1, 2) == S_OK);
    /* Pitches are in bytes: 192 for the 32-bit frame, 48 for the 8-bit indices. */
    CHECK(IPaletteNoiseEffect_Render(fx, 7, frame, WIDTH * 4, indices, WIDTH) == S_OK);
    IPaletteNoiseEffect_Release(fx);
}

static void render_displacement(GlintDllGetClassObjectFn get_class_object, uint32_t* frame) {
    static uint32_t source[HEIGHT * WIDTH];
    IDisplacementEffect* fx;
    int i;
    /* Each pixel holds its own row and column, so a read from another position shows: i = 50 gives
       0xFF000102. */
    for (i = 0; i < WIDTH * HEIGHT; ++i)
        source[i] = 0xFF000000u | ((uint32_t)(i / WIDTH) << 8) | (uint32_t)(i % WIDTH);
    fx = (IDisplacementEffect*)create(get_class_object, REF(IID_IDisplacementEffect));
    if (fx == NULL) return;
    CHECK(IDisplacementEffect_Initialize(fx, 77, GLINTFX_EFFECT_TYPE_18, 0) == S_OK);
    CHECK(IDisplacementEffect_SetSourceFormat(fx, WIDTH, HEIGHT, 32) == S_OK);
    CHECK(IDisplacementEffect_SetOutputFormat(fx, WIDTH, HEIGHT, 32) == S_OK);
    CHECK(IDisplacementEffect_SetAmplitude(fx, 5, 4) == S_OK);
    CHECK(IDisplacementEffect_SetScaleShifts(fx, 3, 3, 2, 2, 3, 2) == S_OK);
    CHECK(IDisplacementEffect_Render(fx, 11, frame, WIDTH * 4, source, WIDTH * 4) == S_OK);
    IDisplacementEffect_Release(fx);
}

/* A frame of one colour would compare equal however wrong it is. */
static int distinct_values(const uint32_t* frame) {
    /* Counts changes between neighbouring pixels, starting from 1 and stopping at 8, so a frame of
       one colour gives 1. */
    int i, count = 1;
    for (i = 1; i < WIDTH * HEIGHT && count < 8; ++i) count += frame[i] != frame[i - 1];
    return count;
}

int main(int argc, char** argv) {
    static uint32_t linked[2][HEIGHT * WIDTH], loaded[2][HEIGHT * WIDTH];
    GlintDllGetClassObjectFn loaded_get;
    GlintDllCanUnloadNowFn loaded_can_unload;
    Dl_info where;
    void* module;
    int i;

    if (argc != 2) {
        fprintf(stderr, "usage: consumer OTHER_LIBRARY\n");
        return 2;
    }
    /* The four exports are declared by the header and resolved at link time. */
    {
        /* Assigning to the header's function pointer types makes the compiler compare each
           declaration with its type. */
        GlintDllGetClassObjectFn get = DllGetClassObject;
        GlintDllCanUnloadNowFn can_unload = DllCanUnloadNow;
        GlintDllRegisterServerFn reg = DllRegisterServer;
        GlintDllUnregisterServerFn unreg = DllUnregisterServer;
        CHECK(get && can_unload && reg && unreg);
    }
    CHECK(dladdr((void*)DllGetClassObject, &where) != 0);
    printf("linked: %s\n", where.dli_fname ? where.dli_fname : "?");

    /* RTLD_NOW makes an unresolved function fail here rather than mid-render; RTLD_LOCAL keeps
       this copy's symbols from serving libraries loaded later. */
    module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) {
        fprintf(stderr, "dlopen %s: %s\n", argv[1], dlerror());
        return 1;
    }
    loaded_get = (GlintDllGetClassObjectFn)dlsym(module, "DllGetClassObject");
    loaded_can_unload = (GlintDllCanUnloadNowFn)dlsym(module, "DllCanUnloadNow");
    CHECK(loaded_get != NULL && loaded_can_unload != NULL);
    if (loaded_get == NULL || loaded_can_unload == NULL) return 1;
    CHECK(dladdr((void*)loaded_get, &where) != 0);
    printf("loaded: %s\n", where.dli_fname ? where.dli_fname : "?");
    /* Given the linked library itself, dlopen would return the copy already loaded and the frames
       would match trivially; differing addresses rule that out. */
    CHECK(loaded_get != DllGetClassObject);

    render_palette(DllGetClassObject, linked[0]);
    render_palette(loaded_get, loaded[0]);
    render_displacement(DllGetClassObject, linked[1]);
    render_displacement(loaded_get, loaded[1]);
    for (i = 0; i < 2; ++i) {
        CHECK(distinct_values(linked[i]) >= 8);
        CHECK(memcmp(linked[i], loaded[i], sizeof linked[i]) == 0);
    }
    /* S_OK means that no object or lock is outstanding, so this must follow the release of every
       effect and factory. */
    CHECK(DllCanUnloadNow() == S_OK);
    CHECK(loaded_can_unload() == S_OK);
    /* loaded_get and loaded_can_unload may dangle from here on, so their last calls come before
       this. */
    dlclose(module);

    if (failures) {
        fprintf(stderr, "consumer: %d check(s) failed\n", failures);
        return 1;
    }
    printf("frames equal\n");
    return 0;
}

/*
 * glintfx_client.c - how a host application uses the glintfx effect server.
 *
 * The program activates both effects, configures them, renders a few frames
 * into memory and checks what it got. Then it renders one larger frame of each
 * effect and saves it as a picture (BMP, which every image viewer opens):
 * glintfx_palette_noise.bmp and glintfx_displacement.bmp in the current folder,
 * or in the temporary folder when the current one cannot be written (an
 * install folder under Program Files, say). It prints where each went. It
 * exits with 0 when every check held and with 1 otherwise, so it also serves
 * as a test of the installed server.
 *
 * On Windows the server is a registered in-process COM server: register it once
 * with "regsvr32 glintfx.dll", then any program reaches it through
 * CoCreateInstance, which finds glintfx.dll through its registration. Natively
 * (Linux) the same server is libglintfx.so.1 with the same four exports; this
 * program loads it with dlopen and goes through DllGetClassObject, which is what
 * COM does on Windows behind CoCreateInstance. Apart from that activation the
 * code is the same on both systems.
 *
 *   glintfx_client [FOLDER]             (Windows, after regsvr32)
 *   glintfx_client [LIBRARY [FOLDER]]   (Linux)
 *
 * LIBRARY is the server to load: a path (with a slash) is that file, a plain
 * name is looked up by the dynamic loader. It defaults to libglintfx.so.1, the
 * run-time name of the installed library (package libglintfx1, or
 * cmake --install), so the program runs as it is once the library is there.
 * FOLDER is where the pictures go instead of the current folder.
 *
 * Things worth knowing as a client:
 *   - Every request for an effect interface makes a new effect object with
 *     default settings: CoCreateInstance for IID_IPaletteNoiseEffect gives one,
 *     and QueryInterface on it for IID_IPaletteNoiseEffect gives another.
 *   - Release each interface pointer you got once. Memory goes back to the
 *     system when the last reference made through one activation is released.
 *   - One effect object must not be used by two threads at once; separate
 *     objects may be used from separate threads.
 *   - The server allocates nothing while rendering: Render writes only into the
 *     frame you pass, whose size you announced with SetOutputFormat.
 */
#define COBJMACROS
#define GLINTFX_DEFINE_GUIDS /* define the ids declared by glintfx.h in this file */
#include "glintfx.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifndef _WIN32
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>
#endif

#define WIDTH 64
#define HEIGHT 48
/* The pictures saved for a person to look at. */
#define PICTURE_WIDTH 320
#define PICTURE_HEIGHT 240

static int failures = 0;

/* Reports a failed check with its line; the program goes on to find more. */
static int check(int ok, const char* what, int line) {
    if (!ok) {
        fprintf(stderr, "glintfx_client.c:%d: check failed: %s\n", line, what);
        ++failures;
    }
    return ok;
}
#define CHECK(expr) check((expr) != 0, #expr, __LINE__)
#define CHECK_HR(call) check((call) == S_OK, #call " == S_OK", __LINE__)

/* ------------------------------------------------------------ activation */

/* The server: on Windows the registered glintfx.dll, which COM finds; natively
 * the run-time name (SONAME) of the library, the name the installed one has. */
#ifdef _WIN32
#define GLINTFX_CLIENT_DEFAULT_SERVER "glintfx.dll"
#else
#define GLINTFX_CLIENT_DEFAULT_SERVER "libglintfx.so.1"
#endif

#ifdef _WIN32

static int start_server(const char* unused) {
    (void)unused;
    /* Any apartment will do: the class is registered with ThreadingModel Both. */
    return CHECK(SUCCEEDED(CoInitialize(NULL)));
}

static HRESULT create_effect(REFIID iid, void** out) {
    const HRESULT hr = CoCreateInstance(&CLSID_GlintEffects, NULL, CLSCTX_INPROC_SERVER, iid, out);
    if (hr == REGDB_E_CLASSNOTREG)
        fprintf(stderr,
                "glintfx_client: CoCreateInstance failed: 0x%08lX (REGDB_E_CLASSNOTREG: "
                "the server is not registered; run the installer or regsvr32 glintfx.dll)\n",
                (unsigned long)hr);
    else if (FAILED(hr))
        fprintf(stderr, "glintfx_client: CoCreateInstance failed: 0x%08lX\n", (unsigned long)hr);
    return hr;
}

static void stop_server(void) {
    CoUninitialize();
}

#else

static void* module = NULL;
static GlintDllGetClassObjectFn get_class_object = NULL;
static GlintDllCanUnloadNowFn can_unload_now = NULL;

static int start_server(const char* path) {
    module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!CHECK(module != NULL)) {
        fprintf(stderr, "%s\n", dlerror());
        return 0;
    }
    get_class_object = (GlintDllGetClassObjectFn)dlsym(module, "DllGetClassObject");
    can_unload_now = (GlintDllCanUnloadNowFn)dlsym(module, "DllCanUnloadNow");
    return CHECK(get_class_object != NULL) && CHECK(can_unload_now != NULL);
}

/* What CoCreateInstance does for an in-process server: ask the module for the
 * class factory, let it create the object, release the factory. */
static HRESULT create_effect(REFIID iid, void** out) {
    IClassFactory* factory = NULL;
    HRESULT hr = get_class_object(&CLSID_GlintEffects, &IID_IClassFactory, (void**)&factory);
    if (FAILED(hr)) return hr;
    hr = IClassFactory_CreateInstance(factory, NULL, iid, out);
    IClassFactory_Release(factory);
    return hr;
}

static void stop_server(void) {
    /* Everything was released, so the module may go. */
    CHECK(can_unload_now() == S_OK);
    dlclose(module);
}

#endif

/* ------------------------------------------------------ palette noise */

/* 256 distinct colours: the red channel is the index, so a colour tells which
 * palette entry it came from. */
static void make_palette(uint32_t palette[256]) {
    uint32_t i;
    for (i = 0; i < 256; ++i)
        palette[i] = 0xFF000000u | (i << 16) | ((255u - i) << 8) | ((i * 37u) & 0xFFu);
}

static void palette_noise_demo(void) {
    static uint8_t indices[HEIGHT][WIDTH];
    static uint32_t frames[3][HEIGHT][WIDTH];
    uint32_t palette[256];
    IPaletteNoiseEffect* fx = NULL;
    int x, y, moved = 0, changed = 0, outside = 0, mismatched = 0;

    make_palette(palette);
    for (y = 0; y < HEIGHT; ++y)
        for (x = 0; x < WIDTH; ++x) indices[y][x] = (uint8_t)(x * 3 + y * 5);

    if (!CHECK_HR(create_effect(&IID_IPaletteNoiseEffect, (void**)&fx))) return;

    /* Configure in this order: Initialize seeds the noise and picks the
     * arithmetic, SetOutputFormat chooses the renderer and sizes its buffers. */
    CHECK_HR(IPaletteNoiseEffect_Initialize(fx, 1234, GLINTFX_EFFECT_TYPE_17, 0));
    CHECK_HR(IPaletteNoiseEffect_SetSourceFormat(fx, WIDTH, HEIGHT, 8));
    CHECK_HR(IPaletteNoiseEffect_SetOutputFormat(fx, WIDTH, HEIGHT, 32));
    CHECK_HR(IPaletteNoiseEffect_SetPalette(fx, sizeof palette, palette));

    /* Amplitude 0: the image is mapped through the palette, exactly. */
    CHECK_HR(IPaletteNoiseEffect_SetAmplitude(fx, 0));
    CHECK_HR(IPaletteNoiseEffect_Render(fx, 0, frames[0], WIDTH * 4, indices, WIDTH));
    for (y = 0; y < HEIGHT; ++y)
        for (x = 0; x < WIDTH; ++x) mismatched += frames[0][y][x] != palette[indices[y][x]];
    CHECK(mismatched == 0);

    /* Amplitude 8 with three octaves moves indices by up to about 2^6; cells of
     * 8 x 8 pixels that change over 4 frames. */
    CHECK_HR(IPaletteNoiseEffect_SetAmplitude(fx, 8));
    CHECK_HR(IPaletteNoiseEffect_SetScaleShifts(fx, 3, 3, 2));
    CHECK_HR(IPaletteNoiseEffect_SetOctaves(fx, 3));
    CHECK_HR(IPaletteNoiseEffect_SetDrift(fx, 1, 0));
    CHECK_HR(IPaletteNoiseEffect_Render(fx, 0, frames[0], WIDTH * 4, indices, WIDTH));
    CHECK_HR(IPaletteNoiseEffect_Render(fx, 1, frames[1], WIDTH * 4, indices, WIDTH));
    CHECK_HR(IPaletteNoiseEffect_Render(fx, 1, frames[2], WIDTH * 4, indices, WIDTH));
    for (y = 0; y < HEIGHT; ++y) {
        for (x = 0; x < WIDTH; ++x) {
            const uint32_t pixel = frames[0][y][x];
            /* Noise moves the index; the colour is still a palette entry. */
            outside += pixel != palette[(pixel >> 16) & 0xFF];
            moved += ((pixel >> 16) & 0xFF) != indices[y][x];
            changed += frames[1][y][x] != pixel;
        }
    }
    CHECK(outside == 0);
    CHECK(moved > 0);                                           /* the noise is there */
    CHECK(changed > 0);                                         /* and it is animated */
    CHECK(memcmp(frames[1], frames[2], sizeof frames[1]) == 0); /* frame by frame */

    /* The last release frees the effect and everything it holds. */
    IPaletteNoiseEffect_Release(fx);
}

/* -------------------------------------------------------- displacement */

/* Each source pixel carries its own coordinates, so that a destination pixel
 * tells where it was taken from. */
static uint32_t coordinates(int x, int y) {
    return 0xFF000000u | ((uint32_t)y << 8) | (uint32_t)x;
}

static void displacement_demo(void) {
    static uint32_t source[HEIGHT][WIDTH];
    static uint32_t frames[2][HEIGHT][WIDTH];
    IDisplacementEffect* fx = NULL;
    int x, y, moved = 0, changed = 0, distant = 0, copied = 0;

    for (y = 0; y < HEIGHT; ++y)
        for (x = 0; x < WIDTH; ++x) source[y][x] = coordinates(x, y);

    if (!CHECK_HR(create_effect(&IID_IDisplacementEffect, (void**)&fx))) return;
    CHECK_HR(IDisplacementEffect_Initialize(fx, 99, GLINTFX_EFFECT_TYPE_18, 0));
    CHECK_HR(IDisplacementEffect_SetSourceFormat(fx, WIDTH, HEIGHT, 32));
    CHECK_HR(IDisplacementEffect_SetOutputFormat(fx, WIDTH, HEIGHT, 32));

    /* A new displacement effect starts at full amplitude; at 0 it copies. */
    CHECK_HR(IDisplacementEffect_SetAmplitude(fx, 0, 0));
    CHECK_HR(IDisplacementEffect_Render(fx, 0, frames[0], WIDTH * 4, source, WIDTH * 4));
    copied = memcmp(frames[0], source, sizeof source) == 0;
    CHECK(copied);

    /* Amplitude 4 moves a pixel by at most about 2^2 positions with one octave. */
    CHECK_HR(IDisplacementEffect_SetAmplitude(fx, 4, 4));
    CHECK_HR(IDisplacementEffect_SetScaleShifts(fx, 3, 3, 2, 3, 3, 2));
    CHECK_HR(IDisplacementEffect_Render(fx, 0, frames[0], WIDTH * 4, source, WIDTH * 4));
    CHECK_HR(IDisplacementEffect_Render(fx, 1, frames[1], WIDTH * 4, source, WIDTH * 4));
    for (y = 0; y < HEIGHT; ++y) {
        for (x = 0; x < WIDTH; ++x) {
            const uint32_t pixel = frames[0][y][x];
            const int sx = (int)(pixel & 0xFF), sy = (int)((pixel >> 8) & 0xFF);
            moved += sx != x || sy != y;
            distant += abs(sx - x) > 8 || abs(sy - y) > 8 || (pixel >> 24) != 0xFF;
            changed += frames[1][y][x] != pixel;
        }
    }
    CHECK(distant == 0); /* every pixel comes from close by */
    CHECK(moved > 0);    /* but not all from where they were */
    CHECK(changed > 0);  /* and the next frame moves them again */

    IDisplacementEffect_Release(fx);
}

/* ------------------------------------------------------------ pictures */

static uint32_t picture[PICTURE_HEIGHT][PICTURE_WIDTH];

/* Writes picture as a 24-bit BMP at path. Returns 0 when it cannot. */
static int write_bmp(const char* path) {
    unsigned char header[54] = {'B', 'M'};
    const uint32_t row_bytes = PICTURE_WIDTH * 3, data_bytes = row_bytes * PICTURE_HEIGHT;
    const uint32_t fields[][2] = {
        {2, 54 + data_bytes}, {10, 54},         {14, 40},   {18, PICTURE_WIDTH},
        {22, PICTURE_HEIGHT}, {34, data_bytes}, {38, 2835}, {42, 2835}};
    unsigned char row[PICTURE_WIDTH * 3];
    size_t i;
    int x, y, ok;
    FILE* file;
    for (i = 0; i < sizeof fields / sizeof fields[0]; ++i) {
        header[fields[i][0]] = (unsigned char)fields[i][1];
        header[fields[i][0] + 1] = (unsigned char)(fields[i][1] >> 8);
        header[fields[i][0] + 2] = (unsigned char)(fields[i][1] >> 16);
        header[fields[i][0] + 3] = (unsigned char)(fields[i][1] >> 24);
    }
    header[26] = 1;  /* one plane */
    header[28] = 24; /* bits per pixel */
    file = fopen(path, "wb");
    if (file == NULL) return 0;
    ok = fwrite(header, sizeof header, 1, file) == 1;
    /* Rows bottom-up; each pixel blue, green, red (row_bytes is a multiple of 4). */
    for (y = PICTURE_HEIGHT - 1; ok && y >= 0; --y) {
        for (x = 0; x < PICTURE_WIDTH; ++x) {
            row[x * 3] = (unsigned char)picture[y][x];
            row[x * 3 + 1] = (unsigned char)(picture[y][x] >> 8);
            row[x * 3 + 2] = (unsigned char)(picture[y][x] >> 16);
        }
        ok = fwrite(row, row_bytes, 1, file) == 1;
    }
    if (fclose(file) != 0) ok = 0;
    if (!ok) remove(path);
    return ok;
}

/* The absolute form of folder, or folder itself. */
static void absolute_folder(const char* folder, char* out, size_t size) {
#ifdef _WIN32
    if (GetFullPathNameA(folder, (DWORD)size, out, NULL) - 1 < size - 1) return;
#else
    char resolved[PATH_MAX];
    if (realpath(folder, resolved) != NULL && strlen(resolved) < size) {
        strcpy(out, resolved);
        return;
    }
#endif
    snprintf(out, size, "%s", folder);
}

static void temporary_folder(char* out, size_t size) {
#ifdef _WIN32
    if (GetTempPathA((DWORD)size, out) - 1 < size - 1) return;
    snprintf(out, size, ".");
#else
    const char* folder = getenv("TMPDIR");
    snprintf(out, size, "%s", folder != NULL && *folder ? folder : "/tmp");
#endif
}

/* Saves picture as NAME in folder, else in the temporary folder, and says where. */
static void save_picture(const char* folder, const char* name, const char* what) {
#ifdef _WIN32
    const char separator = '\\';
#else
    const char separator = '/';
#endif
    char where[1024], path[1100];
    int attempt;
    for (attempt = 0; attempt < 2; ++attempt) {
        size_t length;
        if (attempt == 0)
            absolute_folder(folder, where, sizeof where);
        else
            temporary_folder(where, sizeof where);
        length = strlen(where);
        while (length > 1 && (where[length - 1] == '/' || where[length - 1] == '\\'))
            where[--length] = '\0';
        snprintf(path, sizeof path, "%s%c%s", where, separator, name);
        if (write_bmp(path)) {
            printf("glintfx_client: the %s effect is in %s\n", what, path);
            return;
        }
    }
    fprintf(stderr, "glintfx_client: cannot save %s, neither in %s nor in the temporary folder\n",
            name, folder);
    ++failures;
}

/* A frame of each effect, larger than the checked ones, for a person to see. */
static void save_pictures(const char* folder) {
    static uint8_t indices[PICTURE_HEIGHT][PICTURE_WIDTH];
    static uint32_t source[PICTURE_HEIGHT][PICTURE_WIDTH];
    uint32_t palette[256];
    IPaletteNoiseEffect* noise = NULL;
    IDisplacementEffect* displacement = NULL;
    int x, y;

    /* Palette noise: a diagonal ramp through night blue, teal, gold and red. */
    static const uint32_t keys[4] = {0x0A1450u, 0x148CA0u, 0xF0BE3Cu, 0xC8281Eu};
    for (x = 0; x < 256; ++x) {
        const uint32_t from = keys[x * 3 / 256], to = keys[x * 3 / 256 + 1];
        const uint32_t t = (uint32_t)(x * 3 % 256), channel[3] = {16, 8, 0};
        uint32_t colour = 0xFF000000u;
        int c;
        for (c = 0; c < 3; ++c) {
            const uint32_t f = (from >> channel[c]) & 0xFF, g = (to >> channel[c]) & 0xFF;
            colour |= ((f * (256 - t) + g * t) >> 8) << channel[c];
        }
        palette[x] = colour;
    }
    for (y = 0; y < PICTURE_HEIGHT; ++y)
        for (x = 0; x < PICTURE_WIDTH; ++x)
            indices[y][x] = (uint8_t)((x + y) * 255 / (PICTURE_WIDTH + PICTURE_HEIGHT));
    if (CHECK_HR(create_effect(&IID_IPaletteNoiseEffect, (void**)&noise))) {
        CHECK_HR(IPaletteNoiseEffect_Initialize(noise, 2026, GLINTFX_EFFECT_TYPE_17, 0));
        CHECK_HR(IPaletteNoiseEffect_SetSourceFormat(noise, PICTURE_WIDTH, PICTURE_HEIGHT, 8));
        CHECK_HR(IPaletteNoiseEffect_SetOutputFormat(noise, PICTURE_WIDTH, PICTURE_HEIGHT, 32));
        CHECK_HR(IPaletteNoiseEffect_SetPalette(noise, sizeof palette, palette));
        CHECK_HR(IPaletteNoiseEffect_SetAmplitude(noise, 9));
        CHECK_HR(IPaletteNoiseEffect_SetScaleShifts(noise, 5, 5, 4));
        CHECK_HR(IPaletteNoiseEffect_SetOctaves(noise, 4));
        CHECK_HR(IPaletteNoiseEffect_Render(noise, 0, picture, PICTURE_WIDTH * 4, indices,
                                            PICTURE_WIDTH));
        IPaletteNoiseEffect_Release(noise);
        save_picture(folder, "glintfx_palette_noise.bmp", "palette-noise");
    }

    /* Displacement: a checkerboard with a grid, so that the waves show. */
    for (y = 0; y < PICTURE_HEIGHT; ++y)
        for (x = 0; x < PICTURE_WIDTH; ++x)
            source[y][x] = x % 20 == 0 || y % 20 == 0     ? 0xFF202020u
                           : ((x / 20 + y / 20) & 1) != 0 ? 0xFFE8E0D0u
                                                          : 0xFF3070C0u;
    if (CHECK_HR(create_effect(&IID_IDisplacementEffect, (void**)&displacement))) {
        CHECK_HR(IDisplacementEffect_Initialize(displacement, 7, GLINTFX_EFFECT_TYPE_18, 0));
        CHECK_HR(
            IDisplacementEffect_SetSourceFormat(displacement, PICTURE_WIDTH, PICTURE_HEIGHT, 32));
        CHECK_HR(
            IDisplacementEffect_SetOutputFormat(displacement, PICTURE_WIDTH, PICTURE_HEIGHT, 32));
        CHECK_HR(IDisplacementEffect_SetAmplitude(displacement, 6, 6));
        CHECK_HR(IDisplacementEffect_SetScaleShifts(displacement, 6, 6, 4, 6, 6, 4));
        CHECK_HR(IDisplacementEffect_Render(displacement, 0, picture, PICTURE_WIDTH * 4, source,
                                            PICTURE_WIDTH * 4));
        IDisplacementEffect_Release(displacement);
        save_picture(folder, "glintfx_displacement.bmp", "displacement");
    }
}

int main(int argc, char** argv) {
#ifdef _WIN32
    const char* folder = argc > 1 ? argv[1] : ".";
#else
    const char* folder = argc > 2 ? argv[2] : ".";
#endif
    if (!start_server(argc > 1 ? argv[1] : GLINTFX_CLIENT_DEFAULT_SERVER)) return 1;
    palette_noise_demo();
    displacement_demo();
    save_pictures(folder);
    stop_server();
    if (failures) {
        fprintf(stderr, "glintfx_client: %d check(s) failed\n", failures);
        return 1;
    }
    printf("glintfx_client: both effects rendered as expected\n");
    return 0;
}

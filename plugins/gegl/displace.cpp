// glintfx:displace, the displacement effect as a GEGL operation: each pixel is
// copied from a position moved by two animated fractal noise fields. Its
// properties are the effect's settings under the client's names, defaults and
// ranges (the settings of several values have one property per value:
// amplitude_u, amplitude_v, ...), and `frame`, the animation's frame counter.
//
// The output is a function of the picture, the properties and nothing else: the
// noise is placed by each pixel's column and row in the input's bounding box, the
// halo comes from the amplitudes and offsets, and each part of the output is
// rendered on its own effect object, so tiles, chunks and threads change nothing.
// Pixels are copied whole in the input's own format (any channel depth stays
// exact). A setting that the effect refuses (type 5, several octaves with type 1)
// is reported with a warning and the picture passes through.
#include <gegl.h>
#include <gegl-plugin.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugins/gegl/region.h"

#ifdef GEGL_PROPERTIES

// GEGL's property list, in its own notation.
// clang-format off
property_seed(seed, "Seed", rand)
    description("Noise seed")
property_int(type, "Effect type", RowDefault("type", 0))
    description("1, 2, 17 or 18; 1 and 2 allow one octave only")
    value_range(RowLow("type"), RowHigh("type"))
property_int(octaves, "Octaves", RowDefault("octaves", 0))
    description("Each octave adds finer detail at half the strength of the one before")
    value_range(RowLow("octaves"), RowHigh("octaves"))
    ui_range(1, 8)
property_int(amplitude_u, "Amplitude U", RowDefault("amplitude", 0))
    description("Strength of the horizontal field: one octave moves a pixel by up to 2^(A-2)")
    value_range(RowLow("amplitude"), RowHigh("amplitude"))
    ui_range(0, 12)
property_int(amplitude_v, "Amplitude V", RowDefault("amplitude", 1))
    description("Strength of the vertical field")
    value_range(RowLow("amplitude"), RowHigh("amplitude"))
    ui_range(0, 12)
property_int(offset_u, "Offset U", RowDefault("offset", 0))
    description("Columns added to every displaced position")
    value_range(RowLow("offset"), RowHigh("offset"))
    ui_range(-256, 256)
property_int(offset_v, "Offset V", RowDefault("offset", 1))
    description("Rows added to every displaced position")
    value_range(RowLow("offset"), RowHigh("offset"))
    ui_range(-256, 256)
property_int(drift_ux, "Drift U, X", RowDefault("drift", 0))
    description("Columns per frame by which the horizontal field slides left")
    value_range(RowLow("drift"), RowHigh("drift"))
    ui_range(-16, 16)
property_int(drift_uy, "Drift U, Y", RowDefault("drift", 1))
    description("Rows per frame by which the horizontal field slides up")
    value_range(RowLow("drift"), RowHigh("drift"))
    ui_range(-16, 16)
property_int(drift_vx, "Drift V, X", RowDefault("drift", 2))
    description("Columns per frame by which the vertical field slides left")
    value_range(RowLow("drift"), RowHigh("drift"))
    ui_range(-16, 16)
property_int(drift_vy, "Drift V, Y", RowDefault("drift", 3))
    description("Rows per frame by which the vertical field slides up")
    value_range(RowLow("drift"), RowHigh("drift"))
    ui_range(-16, 16)
property_int(scale_ux, "Scale U, X", RowDefault("scale", 0))
    description("A noise cell of the horizontal field is 2^X pixels wide")
    value_range(RowLow("scale"), RowHigh("scale"))
    ui_range(0, 12)
property_int(scale_uy, "Scale U, Y", RowDefault("scale", 1))
    description("A noise cell of the horizontal field is 2^Y pixels high")
    value_range(RowLow("scale"), RowHigh("scale"))
    ui_range(0, 12)
property_int(scale_ut, "Scale U, time", RowDefault("scale", 2))
    description("A noise cell of the horizontal field lasts 2^T frames")
    value_range(RowLow("scale"), RowHigh("scale"))
    ui_range(0, 12)
property_int(scale_vx, "Scale V, X", RowDefault("scale", 3))
    description("A noise cell of the vertical field is 2^X pixels wide")
    value_range(RowLow("scale"), RowHigh("scale"))
    ui_range(0, 12)
property_int(scale_vy, "Scale V, Y", RowDefault("scale", 4))
    description("A noise cell of the vertical field is 2^Y pixels high")
    value_range(RowLow("scale"), RowHigh("scale"))
    ui_range(0, 12)
property_int(scale_vt, "Scale V, time", RowDefault("scale", 5))
    description("A noise cell of the vertical field lasts 2^T frames")
    value_range(RowLow("scale"), RowHigh("scale"))
    ui_range(0, 12)
property_int(frame, "Frame", 0)
    description("Frame counter of the animation, which repeats every 65536 frames")
    value_range(0, G_MAXINT)
    ui_range(0, 65535)
// clang-format on

#else

#define GEGL_OP_AREA_FILTER
#define GEGL_OP_NAME glintfx_displace
#define GEGL_OP_C_SOURCE displace.cpp

// The property defaults and ranges are the client's.
using glint::gegl::RowDefault;
using glint::gegl::RowHigh;
using glint::gegl::RowLow;

#include "gegl-op.h"

namespace {

glint::client::DisplacementSettings SettingsOf(const GeglProperties* o) {
    glint::client::DisplacementSettings s;
    s.seed = o->seed;
    s.type = o->type;
    s.octaves = o->octaves;
    s.amplitude = {o->amplitude_u, o->amplitude_v};
    s.offset = {o->offset_u, o->offset_v};
    s.drift = {o->drift_ux, o->drift_uy, o->drift_vx, o->drift_vy};
    s.scale = {o->scale_ux, o->scale_uy, o->scale_ut, o->scale_vx, o->scale_vy, o->scale_vt};
    return s;
}

const Babl* WorkFormat(GeglOperation* operation) {
    const Babl* format = gegl_operation_get_source_format(operation, "input");
    return format != nullptr ? format : babl_format("RGBA float");
}

void Prepare(GeglOperation* operation) {
    GeglOperationAreaFilter* area = GEGL_OPERATION_AREA_FILTER(operation);
    const glint::client::DisplacementSettings s = SettingsOf(GEGL_PROPERTIES(operation));
    glint::gegl::Halo halo;
    const GeglRectangle* box = gegl_operation_source_get_bounding_box(operation, "input");
    if (box != nullptr) halo = glint::gegl::DisplacementHalo(s, box->width, box->height);
    area->left = area->right = halo.columns;
    area->top = area->bottom = halo.rows;
    const Babl* format = WorkFormat(operation);
    gegl_operation_set_format(operation, "input", format);
    gegl_operation_set_format(operation, "output", format);
    // A render warns once about refused settings, not once per part. (Not here:
    // GEGL prepares between the setting of two properties too.)
    g_atomic_pointer_set(&GEGL_PROPERTIES(operation)->user_data, nullptr);
}

GeglRectangle GetBoundingBox(GeglOperation* operation) {
    const GeglRectangle* box = gegl_operation_source_get_bounding_box(operation, "input");
    return box != nullptr ? *box : GeglRectangle{0, 0, 0, 0};
}

// `level` (GIMP's mipmap previews of a zoomed-out view) is not used: a part is
// rendered as at full size, so such a preview shows the noise at the full-size
// scale; the filtered image itself is always rendered at level 0.
gboolean Process(GeglOperation* operation, GeglBuffer* input, GeglBuffer* output,
                 const GeglRectangle* result, gint level) {
    const GeglRectangle* box = gegl_operation_source_get_bounding_box(operation, "input");
    if (box == nullptr || box->width <= 0 || box->height <= 0) return TRUE;
    const Babl* format = WorkFormat(operation);
    const size_t pixelBytes = static_cast<size_t>(babl_format_get_bytes_per_pixel(format));
    const glint::client::DisplacementSettings s = SettingsOf(GEGL_PROPERTIES(operation));

    GeglRectangle part_rect;
    if (!gegl_rectangle_intersect(&part_rect, result, box)) return TRUE;
    // Coordinates relative to the bounding box: the noise is the picture's own.
    const glint::gegl::Box part{part_rect.x - box->x, part_rect.y - box->y, part_rect.width,
                                part_rect.height};
    const size_t outStride = pixelBytes * static_cast<size_t>(part.width);
    std::vector<uint8_t> out(outStride * static_cast<size_t>(part.height));

    std::string failure = glint::gegl::CheckDisplacement(s);
    if (failure.empty()) {
        const glint::gegl::Halo halo = glint::gegl::DisplacementHalo(s, box->width, box->height);
        const glint::gegl::Box from = glint::gegl::SourceBox(part, halo, box->width, box->height);
        const size_t sourceStride = pixelBytes * static_cast<size_t>(from.width);
        std::vector<uint8_t> source(sourceStride * static_cast<size_t>(from.height));
        const GeglRectangle from_rect{from.x + box->x, from.y + box->y, from.width, from.height};
        gegl_buffer_get(input, &from_rect, 1.0, format, source.data(),
                        static_cast<gint>(sourceStride), GEGL_ABYSS_NONE);
        failure = glint::gegl::RenderPart(
            s, static_cast<uint32_t>(GEGL_PROPERTIES(operation)->frame), box->width, box->height,
            from, source.data(), sourceStride, pixelBytes, part, out.data(), outStride);
    }
    if (!failure.empty()) {
        gpointer* warned = &GEGL_PROPERTIES(operation)->user_data;
        if (g_atomic_pointer_compare_and_exchange(warned, nullptr, GINT_TO_POINTER(1)))
            g_warning("glintfx:displace: %s; the picture passes through unchanged",
                      failure.c_str());
        gegl_buffer_get(input, &part_rect, 1.0, format, out.data(), static_cast<gint>(outStride),
                        GEGL_ABYSS_NONE);
    }
    gegl_buffer_set(output, &part_rect, 0, format, out.data(), static_cast<gint>(outStride));
    return TRUE;
}

}  // namespace

static void gegl_op_class_init(GeglOpClass* klass) {
    GeglOperationClass* operation_class = GEGL_OPERATION_CLASS(klass);
    GeglOperationFilterClass* filter_class = GEGL_OPERATION_FILTER_CLASS(klass);
    GObjectClass* object_class = G_OBJECT_CLASS(klass);

    // The seed's default is the client's (a seed property starts at 0).
    GParamSpec* seed = g_object_class_find_property(object_class, "seed");
    G_PARAM_SPEC_UINT(seed)->default_value = static_cast<guint>(RowDefault("seed", 0));
    G_PARAM_SPEC_UINT(seed)->minimum = static_cast<guint>(RowLow("seed"));
    G_PARAM_SPEC_UINT(seed)->maximum = static_cast<guint>(RowHigh("seed"));

    operation_class->prepare = Prepare;
    operation_class->get_bounding_box = GetBoundingBox;
    operation_class->threaded = TRUE;
    filter_class->process = Process;

    gegl_operation_class_set_keys(
        operation_class, "name", "glintfx:displace", "title", "Glint Displace", "categories",
        "distort:animation", "description",
        "Moves every pixel by two animated fractal noise fields", nullptr);
}

#endif

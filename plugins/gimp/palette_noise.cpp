// glintfx-palette: a GIMP 2.10 plug-in that stirs the indices of an indexed layer
// with the palette-noise effect. It reads the layer's indices and colormap and
// writes indices back: the image stays indexed, with its colormap unchanged, and
// every pixel shows a colour of it. The selection's bounding box is the effect's
// rectangle (no selection: the whole layer); the noise is placed by each pixel's
// column and row in the layer.
//
// The procedure plug-in-glintfx-palette-noise runs from the Filters menu with a
// dialog of the settings, and from Script-Fu and batch mode with them as
// arguments. Their defaults and ranges are glintfx-render's; a refused value ends
// the call with an error in the tool's words. The transparency mode, its colour
// key and background have no counterpart in a layer, and the reserved flag
// changes nothing on screen, so the plug-in leaves them at their defaults. RGB
// layers take the displacement effect through the GEGL operation
// glintfx:displace instead (Tools > GEGL Operation).
#include <libgimp/gimp.h>
#include <libgimp/gimpui.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/settings.h"
#include "plugins/gimp/indexed.h"

namespace {

constexpr char kProcedure[] = "plug-in-glintfx-palette-noise";
constexpr char kBinary[] = "glintfx-palette";

// One argument of the procedure: the client row and which of its values.
struct Field {
    const char* argument;  // the PDB's name
    const char* label;     // the dialog's
    const char* row;       // the client's setting
    size_t index;          // of its values
};
const Field kFields[] = {
    {"seed", "_Seed", "seed", 0},          {"type", "Effect _type", "type", 0},
    {"octaves", "_Octaves", "octaves", 0}, {"amplitude", "_Amplitude", "amplitude", 0},
    {"drift-x", "Drift _X", "drift", 0},   {"drift-y", "Drift _Y", "drift", 1},
    {"scale-x", "Scale X", "scale", 0},    {"scale-y", "Scale Y", "scale", 1},
    {"scale-t", "Scale time", "scale", 2}, {"index-offset", "_Index offset", "index_offset", 0},
};
constexpr int kFieldCount = sizeof kFields / sizeof kFields[0];
constexpr int kFirstField = 3;  // after run-mode, image, drawable

// The values of the fields, then the frame; kept between runs (gimp_set_data).
struct Values {
    int64_t field[kFieldCount];
    int64_t frame;
};

const glint::client::SettingRow<glint::client::PaletteNoiseSettings>& Row(const Field& f) {
    return *glint::client::FindSetting<glint::client::PaletteNoiseSettings>(f.row);
}

Values Defaults() {
    Values v{};
    const glint::client::PaletteNoiseSettings defaults;
    for (int i = 0; i < kFieldCount; ++i) {
        int64_t values[8] = {};
        Row(kFields[i]).get(defaults, values);
        v.field[i] = values[kFields[i].index];
    }
    return v;
}

// The values as settings, through the client's rows and checks.
std::string ToSettings(const Values& v, glint::client::PaletteNoiseSettings& s) {
    s = glint::client::PaletteNoiseSettings{};
    for (int i = 0; i < kFieldCount; ++i) {
        const auto& row = Row(kFields[i]);
        int64_t values[8] = {};
        const size_t n = row.get(s, values);
        values[kFields[i].index] = v.field[i];
        std::string failure =
            glint::client::SetFromIntegers(s, row.name, std::vector<int64_t>(values, values + n));
        if (!failure.empty()) return failure;
    }
    return "";
}

void Query() {
    static std::vector<std::string> blurbs;
    static std::vector<GimpParamDef> args = {
        {GIMP_PDB_INT32, const_cast<gchar*>("run-mode"),
         const_cast<gchar*>("The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }")},
        {GIMP_PDB_IMAGE, const_cast<gchar*>("image"), const_cast<gchar*>("Input image")},
        {GIMP_PDB_DRAWABLE, const_cast<gchar*>("drawable"),
         const_cast<gchar*>("Input drawable (an indexed layer)")},
    };
    const Values defaults = Defaults();
    for (int i = 0; i < kFieldCount; ++i) {
        const auto& row = Row(kFields[i]);
        std::string help = std::string(row.help);
        for (char& c : help)
            if (c == '\n') c = ' ';
        if (std::strcmp(row.name, "seed") == 0) help += "; 2147483648 and up as their negative";
        blurbs.push_back(help + " [" + std::to_string(row.lo) + " .. " + std::to_string(row.hi) +
                         ", default " + std::to_string(defaults.field[i]) + "]");
    }
    for (int i = 0; i < kFieldCount; ++i) {
        args.push_back({GIMP_PDB_INT32, const_cast<gchar*>(kFields[i].argument),
                        const_cast<gchar*>(blurbs[i].c_str())});
    }
    args.push_back({GIMP_PDB_INT32, const_cast<gchar*>("frame"),
                    const_cast<gchar*>("frame counter; the animation repeats every 65536 frames")});
    gimp_install_procedure(
        kProcedure, "Stirs the palette indices with animated fractal noise",
        "Adds animated fractal value noise to the indices of an indexed layer: each pixel takes "
        "a nearby colour of the colormap. The image stays indexed and keeps its colormap. The "
        "selection's bounding box limits the effect. For RGB layers use the GEGL operation "
        "glintfx:displace (Tools > GEGL Operation).",
        "glintfx", "glintfx", "2027", "Glint _Palette Noise...", "INDEXED*", GIMP_PLUGIN,
        static_cast<gint>(args.size()), 0, args.data(), nullptr);
    gimp_plugin_menu_register(kProcedure, "<Image>/Filters/Noise");
}

bool Dialog(Values& v) {
    gimp_ui_init(kBinary, FALSE);
    GtkWidget* dialog =
        gimp_dialog_new("Glint Palette Noise", kBinary, nullptr, static_cast<GtkDialogFlags>(0),
                        gimp_standard_help_func, kProcedure, "_Cancel", GTK_RESPONSE_CANCEL, "_OK",
                        GTK_RESPONSE_OK, nullptr);
    // Enter in any field is OK.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    GtkWidget* table = gtk_table_new(kFieldCount + 1, 2, FALSE);
    gtk_table_set_col_spacings(GTK_TABLE(table), 6);
    gtk_table_set_row_spacings(GTK_TABLE(table), 4);
    gtk_container_set_border_width(GTK_CONTAINER(table), 12);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), table, TRUE, TRUE,
                       0);
    GtkWidget* spins[kFieldCount + 1];
    for (int i = 0; i <= kFieldCount; ++i) {
        const bool frame = i == kFieldCount;
        double lo = 0, hi = G_MAXINT;
        const char* label = "_Frame";
        if (!frame) {
            lo = static_cast<double>(Row(kFields[i]).lo);
            hi = static_cast<double>(Row(kFields[i]).hi);
            label = kFields[i].label;
        }
        spins[i] = gtk_spin_button_new_with_range(lo, hi, 1);
        gtk_entry_set_activates_default(GTK_ENTRY(spins[i]), TRUE);
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(spins[i]),
                                  static_cast<double>(frame ? v.frame : v.field[i]));
        GtkWidget* name = gtk_label_new_with_mnemonic(label);
        gtk_label_set_mnemonic_widget(GTK_LABEL(name), spins[i]);
        gtk_misc_set_alignment(GTK_MISC(name), 0.0, 0.5);
        gtk_table_attach(GTK_TABLE(table), name, 0, 1, i, i + 1, GTK_FILL, GTK_FILL, 0, 0);
        gtk_table_attach_defaults(GTK_TABLE(table), spins[i], 1, 2, i, i + 1);
    }
    gtk_widget_show_all(dialog);
    const bool ok = gimp_dialog_run(GIMP_DIALOG(dialog)) == GTK_RESPONSE_OK;
    if (ok) {
        for (int i = 0; i <= kFieldCount; ++i) {
            const auto value =
                static_cast<int64_t>(gtk_spin_button_get_value(GTK_SPIN_BUTTON(spins[i])));
            (i == kFieldCount ? v.frame : v.field[i]) = value;
        }
    }
    gtk_widget_destroy(dialog);
    return ok;
}

// Renders into the drawable's shadow and merges it (one undo step); "" or why not.
std::string Apply(gint32 image, gint32 drawable, const Values& v) {
    if (!gimp_drawable_is_indexed(drawable)) {
        return "the layer is not indexed; RGB layers take the GEGL operation glintfx:displace";
    }
    glint::client::PaletteNoiseSettings s;
    std::string failure = ToSettings(v, s);
    if (!failure.empty()) return failure;
    gint x = 0, y = 0, w = 0, h = 0;
    if (!gimp_drawable_mask_intersect(drawable, &x, &y, &w, &h)) return "";  // nothing selected
    const gint width = gimp_drawable_width(drawable);
    const gint height = gimp_drawable_height(drawable);
    if (x != 0 || y != 0 || w != width || h != height)
        s.rect = glint::client::Rect{x, y, x + w, y + h};

    gint colors = 0;
    g_free(gimp_image_get_colormap(image, &colors));
    // The drawable's own format: the index (and alpha) bytes themselves.
    const Babl* format = gimp_drawable_get_format(drawable);
    const size_t pixelBytes = static_cast<size_t>(babl_format_get_bytes_per_pixel(format));
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * pixelBytes);
    const GeglRectangle all{0, 0, width, height};
    GeglBuffer* buffer = gimp_drawable_get_buffer(drawable);
    gegl_buffer_get(buffer, &all, 1.0, format, pixels.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
    g_object_unref(buffer);

    failure = glint::gimp::RenderIndices(s, static_cast<uint32_t>(v.frame), width, height,
                                         pixels.data(), pixelBytes, colors);
    if (!failure.empty()) return failure;
    GeglBuffer* shadow = gimp_drawable_get_shadow_buffer(drawable);
    gegl_buffer_set(shadow, &all, 0, format, pixels.data(), GEGL_AUTO_ROWSTRIDE);
    gegl_buffer_flush(shadow);
    g_object_unref(shadow);
    gimp_drawable_merge_shadow(drawable, TRUE);
    gimp_drawable_free_shadow(drawable);
    gimp_drawable_update(drawable, x, y, w, h);
    return "";
}

void Run(const gchar* name, gint nparams, const GimpParam* param, gint* nreturn_vals,
         GimpParam** return_vals) {
    static GimpParam values[2];
    static std::string message;
    *nreturn_vals = 1;
    *return_vals = values;
    values[0].type = GIMP_PDB_STATUS;
    values[0].data.d_status = GIMP_PDB_SUCCESS;
    gegl_init(nullptr, nullptr);

    const auto mode = static_cast<GimpRunMode>(param[0].data.d_int32);
    const gint32 image = param[1].data.d_image;
    const gint32 drawable = param[2].data.d_drawable;
    Values v = Defaults();
    gimp_get_data(kProcedure, &v);
    if (mode == GIMP_RUN_NONINTERACTIVE) {
        if (nparams != kFirstField + kFieldCount + 1) {
            values[0].data.d_status = GIMP_PDB_CALLING_ERROR;
            return;
        }
        for (int i = 0; i < kFieldCount; ++i) {
            const gint32 value = param[kFirstField + i].data.d_int32;
            // The seed is unsigned: a negative argument is its 32-bit form.
            v.field[i] = std::strcmp(kFields[i].row, "seed") == 0
                             ? static_cast<int64_t>(static_cast<uint32_t>(value))
                             : value;
        }
        v.frame = param[kFirstField + kFieldCount].data.d_int32;
    } else if (mode == GIMP_RUN_INTERACTIVE && !Dialog(v)) {
        values[0].data.d_status = GIMP_PDB_CANCEL;
        return;
    }

    message = Apply(image, drawable, v);
    if (!message.empty()) {
        message = "Glint Palette Noise: " + message;
        values[0].data.d_status = GIMP_PDB_EXECUTION_ERROR;
        *nreturn_vals = 2;
        values[1].type = GIMP_PDB_STRING;
        values[1].data.d_string = const_cast<gchar*>(message.c_str());
        return;
    }
    if (mode != GIMP_RUN_NONINTERACTIVE) gimp_displays_flush();
    if (mode == GIMP_RUN_INTERACTIVE) gimp_set_data(kProcedure, &v, sizeof v);
}

}  // namespace

const GimpPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, Query, Run};

MAIN()

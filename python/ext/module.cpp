// glintfx._glintfx: the two effects of the library as Python classes that render
// NumPy arrays. Settings live in the object as the tool's settings (names,
// defaults, ranges and messages from one table); each render applies them to
// the object's own effect and renders with the interpreter lock released.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "python/ext/arrays.h"
#include "python/ext/com.h"
#include "python/ext/settings.h"

namespace glint::python {
namespace {

// ------------------------------------------------------------ settings

bool IsScalar(const std::vector<size_t>& counts) {
    return counts.size() == 1 && counts[0] == 1;
}

std::string TypeName(py::handle obj) {
    return py::str(obj.get_type().attr("__name__"));
}

bool IsInteger(py::handle obj) {
    return PyIndex_Check(obj.ptr()) && !PyBool_Check(obj.ptr());
}

void AddInteger(const char* name, py::handle item, GivenValue& given) {
    if (!IsInteger(item)) {
        throw py::type_error(std::string(name) + ": expected an integer, got " + TypeName(item));
    }
    py::int_ value = py::reinterpret_steal<py::int_>(PyNumber_Index(item.ptr()));
    if (!value) throw py::error_already_set();
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    given.texts.push_back(py::str(value));
    given.values.push_back(overflow == 0 ? v : 0);
    given.fits.push_back(overflow == 0);
}

template <class Settings>
GivenValue GivenOf(const SettingRow<Settings>& row, py::handle obj) {
    GivenValue given;
    if (obj.is_none()) {
        given.none = true;
        return given;
    }
    const bool takesOne =
        std::find(row.counts.begin(), row.counts.end(), size_t{1}) != row.counts.end();
    if (takesOne && IsInteger(obj)) {
        AddInteger(row.name, obj, given);
        return given;
    }
    const bool sequence = PySequence_Check(obj.ptr()) && !py::isinstance<py::str>(obj) &&
                          !py::isinstance<py::bytes>(obj);
    if (IsScalar(row.counts) || !sequence) {
        throw py::type_error(std::string(row.name) + ": expected " +
                             (IsScalar(row.counts) ? "an integer" : "a tuple of integers") +
                             ", got " + TypeName(obj));
    }
    for (py::handle item : py::reinterpret_borrow<py::sequence>(obj))
        AddInteger(row.name, item, given);
    return given;
}

template <class Settings>
void Set(const SettingRow<Settings>& row, py::handle obj, Settings& s) {
    const std::string message = StoreSetting(row, GivenOf(row, obj), s);
    if (!message.empty()) throw py::value_error(message);
}

template <class Settings>
py::object Get(const SettingRow<Settings>& row, const Settings& s) {
    std::vector<int64_t> v;
    if (!row.load(s, v)) return py::none();
    if (IsScalar(row.counts)) return py::int_(v[0]);
    py::tuple t(v.size());
    for (size_t i = 0; i < v.size(); ++i) t[i] = py::int_(v[i]);
    return std::move(t);
}

template <class Settings>
std::string Repr(const char* cls, const std::vector<SettingRow<Settings>>& rows,
                 const Settings& s) {
    std::string text = std::string(cls) + "(";
    for (size_t i = 0; i < rows.size(); ++i) {
        py::object value = Get(rows[i], s);
        std::string shown = py::repr(value);
        if (std::strcmp(rows[i].name, "color_key") == 0) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%06X", value.cast<unsigned>());
            shown = hex;
        }
        text += (i ? ", " : "") + std::string(rows[i].name) + "=" + shown;
    }
    return text + ")";
}

template <class Settings>
const SettingRow<Settings>& RowNamed(const std::vector<SettingRow<Settings>>& rows,
                                     const char* name) {
    for (const auto& row : rows)
        if (std::strcmp(row.name, name) == 0) return row;
    throw std::logic_error(std::string("no setting ") + name);
}

// ------------------------------------------------------------ rendering

// What a failed library call leaves for the caller once the lock is back.
struct Outcome {
    HRESULT status = S_OK;
    std::string message;
};

#define GLINTFX_CALL(call, expr)                                                  \
    do {                                                                          \
        const HRESULT status_ = (expr);                                           \
        if (FAILED(status_)) return Outcome{status_, CallFailure(call, status_)}; \
    } while (0)

void Raise(const Outcome& o) {
    if (o.message.empty()) return;
    if (o.status == E_OUTOFMEMORY) throw std::bad_alloc();
    if (o.status == E_INVALIDARG) throw py::value_error(o.message);
    throw std::runtime_error(o.message);
}

// Where a frame goes: straight into the caller's array, or into a packed
// scratch copy of it that is copied back once the render has succeeded.
struct Destination {
    py::array result;  // what render returns
    Plane plane;       // what the library writes
    bool scratch = false;
    bool fresh = false;  // result made here, not the caller's out
};

Destination DestinationFor(py::handle outObj, int64_t rows, int64_t cols, bool inPlaceOk,
                           bool negativeOk) {
    Destination d;
    if (outObj.is_none()) {
        d.result = NewFrame(rows, cols);
        d.plane = PlaneOf(d.result);
        d.fresh = true;
        return d;
    }
    py::array out = PixelArray<uint32_t>(outObj, "out", "a uint32 array of shape (height, width)");
    if (!out.writeable()) throw py::value_error("out: the array is read-only");
    d.result = out;
    if (inPlaceOk && WritableInPlace(out, negativeOk)) {
        d.plane = PlaneOf(out);
    } else {
        // Pixels outside the rectangle keep what out holds.
        d.plane = PlaneOf(PackedCopy(out));
        d.scratch = true;
    }
    return d;
}

void Finish(const Destination& d) {
    if (d.scratch) py::module_::import("numpy").attr("copyto")(d.result, d.plane.array);
}

void CheckWidth(int64_t width, int64_t height) {
    if (width > GLINTFX_MAX_OUTPUT_WIDTH || height > 0x7FFFFFFF) {
        throw py::value_error("a frame of " + std::to_string(width) + "x" + std::to_string(height) +
                              " is wider than the " + std::to_string(GLINTFX_MAX_OUTPUT_WIDTH) +
                              " pixels that the effects take");
    }
}

// ------------------------------------------------------------ palette noise

class PaletteNoise {
  public:
    PaletteNoise() : fx_(NewPaletteEffect()) {}

    PaletteSettings settings;

    py::array Render(py::object frameObj, py::object indicesObj, py::object paletteObj,
                     py::object backgroundObj, py::object outObj) {
        Job job;
        job.frame = FrameCounter(frameObj);
        py::array indices =
            PixelArray<uint8_t>(indicesObj, "indices", "a uint8 array of shape (height, width)");
        const int64_t h = indices.shape(0), w = indices.shape(1);
        CheckWidth(w, h);
        ReadPalette(paletteObj, job.palette);
        job.s = settings;
        const std::string message =
            CheckPalette(job.s, static_cast<int32_t>(w), static_cast<int32_t>(h));
        if (!message.empty()) throw py::value_error(message);

        Plane background;
        if (!backgroundObj.is_none()) {
            py::array bg = PixelArray<uint32_t>(backgroundObj, "background",
                                                "a uint32 array of shape (height, width)");
            if (bg.shape(0) < h || bg.shape(1) < w) {
                throw py::value_error("background: the background (" + std::to_string(bg.shape(1)) +
                                      "x" + std::to_string(bg.shape(0)) + ") is smaller than the " +
                                      std::to_string(w) + "x" + std::to_string(h) + " frame");
            }
            // The effect keeps a copy of packed rows.
            background = PlaneOf(Packed(bg));
            job.background = &background;
        } else if (job.s.transparency == 1) {
            throw py::value_error(
                "transparency: 1 shows a background through the colour key; pass background=");
        }
        if (!outObj.is_none()) {
            py::array out =
                PixelArray<uint32_t>(outObj, "out", "a uint32 array of shape (height, width)");
            if (out.shape(0) != h || out.shape(1) != w) {
                throw py::value_error("out: expected shape (" + std::to_string(h) + ", " +
                                      std::to_string(w) + ") like indices, got " + ShapeText(out));
            }
        }
        // At amplitude 0 the effect writes whole pitches, padding included: only
        // packed rows are written in place then.
        const bool plain = job.s.amplitude == 0;
        Destination d = DestinationFor(outObj, h, w, true, false);
        if (plain && !d.scratch && d.plane.pitch != w * 4) {
            d = DestinationFor(outObj, h, w, false, false);
        }
        job.prefill = d.fresh && job.s.rectGiven && !plain;
        if (h == 0 || w == 0) return d.result;
        Plane source = InputPlane(indices, false);
        job.source = &source;
        job.destination = &d.plane;

        Outcome outcome;
        {
            py::gil_scoped_release unlocked;
            std::lock_guard<std::mutex> lock(mutex_);
            outcome = Run(job);
        }
        Raise(outcome);
        Finish(d);
        return d.result;
    }

    std::string Repr() const { return python::Repr("PaletteNoise", PaletteRows(), settings); }

  private:
    struct Job {
        PaletteSettings s;
        uint32_t frame = 0;
        uint32_t palette[256];
        const Plane* source = nullptr;
        const Plane* background = nullptr;
        const Plane* destination = nullptr;
        bool prefill = false;  // the frame outside the rectangle: the plain picture
    };

    static void ReadPalette(py::handle obj, uint32_t (&palette)[256]) {
        const char* expected = "256 uint32 colours 0xAARRGGBB or a uint8 array of shape (256, 4)";
        if (!py::isinstance<py::array>(obj)) {
            throw py::type_error(std::string("palette: expected ") + expected + ", got " +
                                 TypeName(obj));
        }
        py::array a = py::reinterpret_borrow<py::array>(obj);
        const bool words = a.dtype().equal(py::dtype::of<uint32_t>());
        const bool bytes = a.dtype().equal(py::dtype::of<uint8_t>());
        if (!words && !bytes) {
            throw py::type_error(std::string("palette: expected ") + expected + ", got dtype " +
                                 std::string(py::str(a.dtype())));
        }
        if ((words && a.ndim() != 1) || (bytes && (a.ndim() != 2 || a.shape(1) != 4))) {
            throw py::value_error(std::string("palette: expected ") + expected + ", got shape " +
                                  ShapeText(a));
        }
        if (a.shape(0) != 256) {
            throw py::value_error("palette: " + std::to_string(a.shape(0)) +
                                  " colours; the effect looks up 256");
        }
        if (bytes && a.strides(1) != 1) {
            throw py::value_error(
                "palette: the 4 bytes of a colour must be contiguous in memory; pass a copy "
                "(numpy.ascontiguousarray)");
        }
        const char* base = static_cast<const char*>(a.data());
        for (py::ssize_t i = 0; i < 256; ++i) std::memcpy(&palette[i], base + i * a.strides(0), 4);
    }

    Outcome Run(const Job& job) noexcept {
        const PaletteSettings& s = job.s;
        IPaletteNoiseEffect* fx = fx_.get();
        const int32_t w = static_cast<int32_t>(job.destination->cols);
        const int32_t h = static_cast<int32_t>(job.destination->rows);
        if (!initialized_ || s.seed != initSeed_ || s.type != initType_) {
            GLINTFX_CALL("Initialize", fx->Initialize(s.seed, s.type, 0));
            initialized_ = true;
            initSeed_ = s.seed;
            initType_ = s.type;
        }
        GLINTFX_CALL("SetSourceFormat", fx->SetSourceFormat(w, h, 8));
        GLINTFX_CALL("SetOutputFormat", fx->SetOutputFormat(w, h, 32));
        GLINTFX_CALL("SetPalette", fx->SetPalette(sizeof job.palette, job.palette));
        if (job.background != nullptr) {
            const Plane& bg = *job.background;
            GLINTFX_CALL("SetBackground", fx->SetBackground(bg.data, static_cast<int32_t>(bg.cols),
                                                            static_cast<int32_t>(bg.rows), 32));
        }
        GLINTFX_CALL("SetColorKey", fx->SetColorKey(s.colorKey));
        GLINTFX_CALL("SetTransparencyMode", fx->SetTransparencyMode(s.transparency));
        GLINTFX_CALL("SetReservedFlag", fx->SetReservedFlag(s.reservedFlag));
        const Plane& src = *job.source;
        const Plane& dst = *job.destination;
        if (job.prefill) {
            GLINTFX_CALL("SetAmplitude", fx->SetAmplitude(0));
            GLINTFX_CALL("Render", fx->Render(0, dst.data, dst.pitch, src.data, src.pitch));
        }
        GLINTFX_CALL("SetAmplitude", fx->SetAmplitude(s.amplitude));
        GLINTFX_CALL("SetIndexOffset", fx->SetIndexOffset(s.indexOffset));
        GLINTFX_CALL("SetDrift", fx->SetDrift(s.drift[0], s.drift[1]));
        GLINTFX_CALL("SetScaleShifts", fx->SetScaleShifts(s.scale[0], s.scale[1], s.scale[2]));
        GLINTFX_CALL("SetOctaves", fx->SetOctaves(s.octaves));
        if (s.rectGiven) GLINTFX_CALL("SetRect", fx->SetRect(&s.rect));
        GLINTFX_CALL("Render", fx->Render(job.frame, dst.data, dst.pitch, src.data, src.pitch));
        return Outcome{};
    }

    Ref<IPaletteNoiseEffect> fx_;
    // One effect object serves one thread at a time; renders from several
    // threads on the same Python object take turns.
    std::mutex mutex_;
    bool initialized_ = false;
    uint32_t initSeed_ = 0;
    int32_t initType_ = 0;
};

// ------------------------------------------------------------ displacement

class Displacement {
  public:
    Displacement() : fx_(NewDisplacementEffect()) {}

    DisplacementSettings settings;

    py::array Render(py::object frameObj, py::object imageObj, py::object outObj) {
        Job job;
        job.frame = FrameCounter(frameObj);
        py::array image =
            PixelArray<uint32_t>(imageObj, "image", "a uint32 array of shape (height, width)");
        if (image.shape(0) == 0 || image.shape(1) == 0) {
            throw py::value_error("image: an empty image " + ShapeText(image) +
                                  " has no pixels to move");
        }
        CheckWidth(image.shape(1), image.shape(0));
        int64_t h = image.shape(0), w = image.shape(1);
        if (!outObj.is_none()) {
            py::array out =
                PixelArray<uint32_t>(outObj, "out", "a uint32 array of shape (height, width)");
            h = out.shape(0);
            w = out.shape(1);
        }
        CheckWidth(w, h);
        job.s = settings;
        const std::string message =
            CheckDisplacement(job.s, static_cast<int32_t>(w), static_cast<int32_t>(h));
        if (!message.empty()) throw py::value_error(message);
        Destination d = DestinationFor(outObj, h, w, true, true);
        job.prefill = d.fresh && job.s.rectGiven;
        if (h == 0 || w == 0) return d.result;
        Plane source = InputPlane(image, true);
        job.source = &source;
        job.destination = &d.plane;

        Outcome outcome;
        {
            py::gil_scoped_release unlocked;
            std::lock_guard<std::mutex> lock(mutex_);
            outcome = Run(job);
        }
        Raise(outcome);
        Finish(d);
        return d.result;
    }

    std::string Repr() const { return python::Repr("Displacement", DisplacementRows(), settings); }

  private:
    struct Job {
        DisplacementSettings s;
        uint32_t frame = 0;
        const Plane* source = nullptr;
        const Plane* destination = nullptr;
        bool prefill = false;  // the frame outside the rectangle: the unmoved picture
    };

    Outcome Run(const Job& job) noexcept {
        const DisplacementSettings& s = job.s;
        IDisplacementEffect* fx = fx_.get();
        const Plane& src = *job.source;
        const Plane& dst = *job.destination;
        if (!initialized_ || s.seed != initSeed_ || s.type != initType_) {
            GLINTFX_CALL("Initialize", fx->Initialize(s.seed, s.type, 0));
            initialized_ = true;
            initSeed_ = s.seed;
            initType_ = s.type;
        }
        GLINTFX_CALL("SetSourceFormat", fx->SetSourceFormat(static_cast<int32_t>(src.cols),
                                                            static_cast<int32_t>(src.rows), 32));
        GLINTFX_CALL("SetOutputFormat", fx->SetOutputFormat(static_cast<int32_t>(dst.cols),
                                                            static_cast<int32_t>(dst.rows), 32));
        if (job.prefill) {
            GLINTFX_CALL("SetAmplitude", fx->SetAmplitude(0, 0));
            GLINTFX_CALL("Render", fx->Render(0, dst.data, dst.pitch, src.data, src.pitch));
        }
        GLINTFX_CALL("SetAmplitude", fx->SetAmplitude(s.amplitude[0], s.amplitude[1]));
        GLINTFX_CALL("SetDisplacementOffset", fx->SetDisplacementOffset(s.offset[0], s.offset[1]));
        GLINTFX_CALL("SetDrift", fx->SetDrift(s.drift[0], s.drift[1], s.drift[2], s.drift[3]));
        GLINTFX_CALL("SetScaleShifts", fx->SetScaleShifts(s.scale[0], s.scale[1], s.scale[2],
                                                          s.scale[3], s.scale[4], s.scale[5]));
        GLINTFX_CALL("SetOctaves", fx->SetOctaves(s.octaves));
        if (s.rectGiven) GLINTFX_CALL("SetRect", fx->SetRect(&s.rect));
        GLINTFX_CALL("Render", fx->Render(job.frame, dst.data, dst.pitch, src.data, src.pitch));
        return Outcome{};
    }

    Ref<IDisplacementEffect> fx_;
    std::mutex mutex_;
    bool initialized_ = false;
    uint32_t initSeed_ = 0;
    int32_t initType_ = 0;
};

// ------------------------------------------------------------ bindings

template <class Settings>
py::object DefaultOf(const std::vector<SettingRow<Settings>>& rows, const char* name) {
    return Get(RowNamed(rows, name), Settings{});
}

template <class Class, class Settings>
void BindSettings(py::class_<Class>& cls, const std::vector<SettingRow<Settings>>& rows) {
    for (const SettingRow<Settings>& row : rows) {
        const SettingRow<Settings>* r = &row;
        std::string doc = std::string(row.help) + " (default " +
                          std::string(py::repr(Get(row, Settings{}))) + ")";
        cls.def_property(
            row.name, [r](const Class& self) { return Get(*r, self.settings); },
            [r](Class& self, py::object value) { Set(*r, value, self.settings); }, doc.c_str());
    }
}

// Keyword arguments of a constructor in the table's order, with its defaults.
template <class Settings>
void Configure(const std::vector<SettingRow<Settings>>& rows, Settings& s,
               const std::vector<py::handle>& values) {
    for (size_t i = 0; i < rows.size(); ++i) Set(rows[i], values[i], s);
}

const char* kPaletteDoc = R"(The palette-noise effect.

Adds animated fractal noise to the palette indices of an 8-bit picture, clamps
them to 0..255, looks them up in a 256-colour palette and, with transparency 1,
shows a background except where it has the colour key.

Every setting is an attribute too; a change applies from the next render.
Ranges and messages are glintfx-render's: the keyword names are its long
options with ``_`` for ``-``. ``octaves`` defaults to 4, or to 1 for the
one-octave effect types 1 and 2.
)";

const char* kPaletteRenderDoc = R"(Renders frame ``frame`` (0 .. 2**32 - 1).

indices: uint8 array (height, width) of palette indices.
palette: 256 uint32 colours 0xAARRGGBB, or uint8 (256, 4) in memory order
    (blue, green, red, alpha on this little-endian layout).
background: uint32 (height, width) or larger; needed for transparency 1.
out: uint32 (height, width) to render into; a new array when None.

Returns the frame as uint32 (height, width) of 0xAARRGGBB pixels. With a rect,
only the rect is rendered: the rest of ``out`` keeps its pixels, and a new
array holds the picture without noise there. Rows may be padded (any row
stride); the pixels of a row must be contiguous. The interpreter lock is
released while the frame renders. A refusal (TypeError, ValueError) writes
nothing.
)";

const char* kDisplacementDoc = R"(The displacement effect.

Copies every pixel of a 32-bit picture from a position moved by two animated
noise fields, U for the column and V for the row; moved positions are clamped
into the picture.

Every setting is an attribute too; a change applies from the next render.
Ranges and messages are glintfx-render's. ``amplitude`` and ``offset`` take one
value for both fields or (U, V); ``drift`` (X, Y) for both or (UX, UY, VX, VY);
``scale`` (X, Y, T) for both or (UX, UY, UT, VX, VY, VT).
)";

const char* kDisplacementRenderDoc = R"(Renders frame ``frame`` (0 .. 2**32 - 1).

image: uint32 array (height, width) of 0xAARRGGBB pixels.
out: uint32 array to render into (its shape is the frame's, which may differ
    from the image's); a new array of the image's shape when None.

Returns the frame as uint32 (height, width). With a rect, only the rect is
rendered: the rest of ``out`` keeps its pixels, and a new array holds the
unmoved picture there. Rows may be padded or bottom-up (any row stride); the
pixels of a row must be contiguous. The interpreter lock is released while the
frame renders. A refusal (TypeError, ValueError) writes nothing.
)";

}  // namespace
}  // namespace glint::python

PYBIND11_MODULE(_glintfx, m) {
    using namespace glint::python;
    m.doc() = "The glintfx effects on NumPy arrays (native part).";
    m.attr("__version__") = GLINTFX_PYTHON_VERSION;

    const auto& prows = PaletteRows();
    py::class_<PaletteNoise> palette(m, "PaletteNoise", kPaletteDoc);
    palette.def(
        py::init([](py::object seed, py::object type, py::object octaves, py::object amplitude,
                    py::object scale, py::object drift, py::object rect, py::object indexOffset,
                    py::object transparency, py::object colorKey, py::object reservedFlag) {
            auto fx = std::make_unique<PaletteNoise>();
            PaletteSettings& s = fx->settings;
            const auto& rows = PaletteRows();
            Set(RowNamed(rows, "type"), type, s);
            // The one-octave types take one octave unless told otherwise.
            py::object octavesValue = py::reinterpret_borrow<py::object>(octaves);
            if (octavesValue.is_none()) octavesValue = py::int_(s.type <= 2 ? 1 : s.octaves);
            Configure(rows, s,
                      {seed, type, octavesValue, amplitude, scale, drift, rect, indexOffset,
                       transparency, colorKey, reservedFlag});
            return fx;
        }),
        py::arg_v("seed", DefaultOf(prows, "seed")), py::arg_v("type", DefaultOf(prows, "type")),
        py::arg_v("octaves", py::none(), "4"),
        py::arg_v("amplitude", DefaultOf(prows, "amplitude")),
        py::arg_v("scale", DefaultOf(prows, "scale")),
        py::arg_v("drift", DefaultOf(prows, "drift")), py::arg_v("rect", py::none()),
        py::arg_v("index_offset", DefaultOf(prows, "index_offset")),
        py::arg_v("transparency", DefaultOf(prows, "transparency")),
        py::arg_v("color_key", DefaultOf(prows, "color_key")),
        py::arg_v("reserved_flag", DefaultOf(prows, "reserved_flag")));
    BindSettings(palette, prows);
    palette.def("render", &PaletteNoise::Render, kPaletteRenderDoc, py::arg("frame"),
                py::arg("indices"), py::arg("palette"), py::arg("background") = py::none(),
                py::arg("out") = py::none());
    palette.def("__repr__", &PaletteNoise::Repr);

    const auto& drows = DisplacementRows();
    py::class_<Displacement> displacement(m, "Displacement", kDisplacementDoc);
    displacement.def(
        py::init([](py::object seed, py::object type, py::object octaves, py::object amplitude,
                    py::object offset, py::object drift, py::object scale, py::object rect) {
            auto fx = std::make_unique<Displacement>();
            DisplacementSettings& s = fx->settings;
            const auto& rows = DisplacementRows();
            Set(RowNamed(rows, "type"), type, s);
            py::object octavesValue = py::reinterpret_borrow<py::object>(octaves);
            if (octavesValue.is_none()) octavesValue = py::int_(s.type <= 2 ? 1 : s.octaves);
            Configure(rows, s, {seed, type, octavesValue, amplitude, offset, drift, scale, rect});
            return fx;
        }),
        py::arg_v("seed", DefaultOf(drows, "seed")), py::arg_v("type", DefaultOf(drows, "type")),
        py::arg_v("octaves", py::none(), "3"),
        py::arg_v("amplitude", DefaultOf(drows, "amplitude")),
        py::arg_v("offset", DefaultOf(drows, "offset")),
        py::arg_v("drift", DefaultOf(drows, "drift")),
        py::arg_v("scale", DefaultOf(drows, "scale")), py::arg_v("rect", py::none()));
    BindSettings(displacement, drows);
    displacement.def("render", &Displacement::Render, kDisplacementRenderDoc, py::arg("frame"),
                     py::arg("image"), py::arg("out") = py::none());
    displacement.def("__repr__", &Displacement::Repr);
}

// glintfx._glintfx: the two effects of the library as Python classes that render
// NumPy arrays. Each object holds the client core's settings struct of its
// effect (names, defaults, ranges and messages are the tool's) and an effect of
// the linked-in server; each render applies the settings through the client
// core and renders with the interpreter lock released.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "client/com_ptr.h"
#include "client/configure.h"
#include "client/linked.h"
#include "client/server.h"
#include "client/settings.h"
#include "client/status.h"
#include "python/ext/arrays.h"
#include "python/ext/settings.h"

namespace glint::python {
namespace {

// ------------------------------------------------------------ rendering

using client::ComPtr;
using client::DisplacementSettings;
using client::PaletteNoiseSettings;

// The library of this package, linked in: its exports are the server.
const client::Server& LinkedServer() {
    // A local static is initialised once, even when several threads arrive here together.
    static const client::Server* server = [] {
        auto* linked = new client::Server;  // lives as long as the process
        client::UseLinkedServer(*linked);
        return linked;
    }();
    return *server;
}

template <class T>
ComPtr<T> NewEffect() {
    ComPtr<T> effect;
    const std::string failure = LinkedServer().CreateEffect(&effect);
    if (!failure.empty()) throw std::runtime_error(failure);
    return effect;
}

// A failed call's words ("<call> failed: 0x........ (NAME)"), kept until the
// interpreter lock is back.
using Outcome = std::string;

// Makes text instead of throwing, because it runs inside Run while the interpreter lock is
// released; an empty string means success.
Outcome Call(const char* call, HRESULT status) {
    return FAILED(status) ? client::CallFailure(call, status) : Outcome();
}

// The status name in the text selects the exception, which pybind11 turns into MemoryError,
// ValueError or RuntimeError. The search includes the parentheses, so this depends on the message
// format of client::CallFailure. Call it with the interpreter lock held.
void Raise(const Outcome& failure) {
    if (failure.empty()) return;
    auto says = [&](const char* name) { return failure.find(name) != std::string::npos; };
    if (says("(E_OUTOFMEMORY)")) throw std::bad_alloc();
    if (says("(E_INVALIDARG)")) throw py::value_error(failure);
    throw std::runtime_error(failure);
}

// For failures of the settings checks, which become ValueError whatever their text; failed effect
// calls go through Raise instead.
template <class S>
void Check(const std::string& failure) {
    if (!failure.empty()) throw py::value_error(InPythonWords<S>(failure));
}

// Where a frame goes: straight into the caller's array, or into a packed
// scratch copy of it that is copied back once the render has succeeded.
struct Destination {
    py::array result;  // what render returns
    Plane plane;       // what the library writes
    bool scratch = false;
    bool fresh = false;  // result made here, not the caller's out
};

// Whether the library, writing `out`, could change what it reads from `input`
// in the same render (numpy.shares_memory; a case too hard to decide counts as
// shared).
bool Overlaps(const py::array& out, py::handle input) {
    if (input.is_none()) return false;
    try {
        return py::module_::import("numpy").attr("shares_memory")(out, input).cast<bool>();
    } catch (py::error_already_set&) {
        return true;
    }
}

// `inputs` are the arrays the render reads: an `out` that shares memory with
// any of them is rendered through a scratch copy, so that the frame is the one
// rendered from the inputs as they were.
Destination DestinationFor(py::handle outObj, int64_t rows, int64_t cols, bool inPlaceOk,
                           bool negativeOk, std::initializer_list<py::handle> inputs) {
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
    bool shared = false;
    for (py::handle input : inputs) shared = shared || Overlaps(out, input);
    if (inPlaceOk && !shared && WritableInPlace(out, negativeOk)) {
        d.plane = PlaneOf(out);
    } else {
        // Pixels outside the rectangle keep what out holds.
        d.plane = PlaneOf(PackedCopy(out));
        d.scratch = true;
    }
    return d;
}

// copyto assigns pixel by pixel in array terms, so the caller's array may have any strides,
// including those that ruled out writing in place. It needs the interpreter lock.
void Finish(const Destination& d) {
    if (d.scratch) py::module_::import("numpy").attr("copyto")(d.result, d.plane.array);
}

// Renders with the interpreter lock released (threads render in parallel) and the
// object's own lock held (one render at a time on one effect object), then raises
// the failure or hands back the frame.
template <class Render>
py::array Complete(std::mutex& mutex, const Destination& d, Render render) {
    Outcome outcome;
    {
        // The interpreter lock must go before the mutex is taken. A thread that waited for the
        // mutex while holding the interpreter lock would block the thread that owns the mutex and
        // needs the interpreter lock to finish. At the end of the block the two are undone in
        // reverse: mutex first, then the interpreter lock comes back.
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> lock(mutex);
        outcome = render();
    }
    // Raising comes before Finish, so a failed render into a scratch copy leaves the caller's
    // array as it was.
    Raise(outcome);
    Finish(d);
    return d.result;
}

// The height limit also keeps the later casts of both sizes to int from losing bits.
void CheckWidth(int64_t width, int64_t height) {
    if (width > GLINTFX_MAX_OUTPUT_WIDTH || height > 0x7FFFFFFF) {
        throw py::value_error("a frame of " + std::to_string(width) + "x" + std::to_string(height) +
                              " is wider than the " + std::to_string(GLINTFX_MAX_OUTPUT_WIDTH) +
                              " pixels that the effects take");
    }
}

// ------------------------------------------------------------ both effects

using Palette = uint32_t[256];

// One render of either effect, gathered from its arguments with the
// interpreter lock held and read with it released.
template <class S>
struct Job {
    S s;  // the settings at the call
    uint32_t frame = 0;
    Plane source;
    Plane background;  // the palette effect in transparency mode 1; data null: none
    Destination destination;
    uint32_t palette[256] = {};
    bool prefill = false;  // a new frame: the picture without the effect outside the rectangle
    // What a configuration is made of (picture sizes, palette, settings): equal
    // keys, the same configuration.
    std::vector<int64_t> key;
};

// The configuration of each effect from a job, through the client core, with
// no rectangle (ApplyRect follows); Refresh is what a configuration made before
// needs again for this job.
Outcome ConfigureFor(IPaletteNoiseEffect* fx, const PaletteNoiseSettings& s,
                     const Job<PaletteNoiseSettings>& job) {
    client::PalettePicture picture;
    picture.width = static_cast<int>(job.destination.plane.cols);
    picture.height = static_cast<int>(job.destination.plane.rows);
    picture.indices = reinterpret_cast<const uint8_t*>(job.source.data);
    picture.palette = job.palette;
    if (job.background.data != nullptr) {
        picture.background = reinterpret_cast<const uint32_t*>(job.background.data);
        picture.backgroundWidth = static_cast<int>(job.background.cols);
        picture.backgroundHeight = static_cast<int>(job.background.rows);
    }
    return client::Configure(fx, s, picture, nullptr);
}

// The background again: its pixels may have changed since.
Outcome Refresh(IPaletteNoiseEffect* fx, const Job<PaletteNoiseSettings>& job) {
    const Plane& bg = job.background;
    if (bg.data == nullptr) return Outcome();
    return Call("SetBackground", fx->SetBackground(bg.data, static_cast<int32_t>(bg.cols),
                                                   static_cast<int32_t>(bg.rows), 32));
}

Outcome ConfigureFor(IDisplacementEffect* fx, const DisplacementSettings& s,
                     const Job<DisplacementSettings>& job) {
    client::DisplacementPicture picture;
    picture.width = static_cast<int>(job.source.cols);
    picture.height = static_cast<int>(job.source.rows);
    picture.pixels = reinterpret_cast<const uint32_t*>(job.source.data);
    return client::Configure(fx, s, picture, static_cast<int>(job.destination.plane.cols),
                             static_cast<int>(job.destination.plane.rows), nullptr);
}

Outcome Refresh(IDisplacementEffect*, const Job<DisplacementSettings>&) {
    return Outcome();
}

// What both effect classes are: an effect object of the linked server, the
// settings, and one render path (checks, destination, configuration, the
// rectangle with the picture around it, the render with the lock released).
template <class Fx, class S>
class EffectObject {
  public:
    explicit EffectObject(const char* name) : name_(name), fx_(NewEffect<Fx>()) {}

    S settings;

    std::string Repr() const { return python::Repr(name_, settings); }

  protected:
    // The settings at the call, checked, for a frame of width x height.
    S CheckedSettings(int64_t width, int64_t height) const {
        CheckWidth(width, height);
        S s = settings;
        Check<S>(client::CheckSettings(s));
        Check<S>(client::CheckRectFits(s.rect, static_cast<int>(width), static_cast<int>(height)));
        return s;
    }

    // Renders a job whose planes are set; its key gets the settings.
    py::array RenderJob(Job<S>& job) {
        AppendValues(job.s, job.key);
        return Complete(mutex_, job.destination, [&] { return Run(job); });
    }

  private:
    Outcome Run(Job<S>& job) noexcept {
        Fx* fx = fx_.get();
        const Plane& dst = job.destination.plane;
        const Plane& src = job.source;
        Outcome failure;
        if (job.key != configured_) {
            configured_.clear();
            S whole = job.s;
            whole.rect.reset();
            failure = ConfigureFor(fx, whole, job);
            if (failure.empty()) configured_ = std::move(job.key);
        } else {
            failure = Refresh(fx, job);
        }
        if (failure.empty()) {
            const client::RenderBuffers buffers{reinterpret_cast<uint32_t*>(dst.data), dst.pitch,
                                                src.data, src.pitch};
            failure = client::ApplyRect(fx, job.s, static_cast<int>(dst.cols),
                                        static_cast<int>(dst.rows), buffers, job.prefill);
        }
        if (failure.empty()) {
            failure =
                Call("Render", fx->Render(job.frame, dst.data, dst.pitch, src.data, src.pitch));
        }
        return failure;
    }

    const char* name_;
    ComPtr<Fx> fx_;
    // The key of the last configuration (empty: none yet, or it failed).
    std::vector<int64_t> configured_;
    // One effect object serves one thread at a time; renders from several
    // threads on the same Python object take turns.
    std::mutex mutex_;
};

// ------------------------------------------------------------ palette noise

class PaletteNoise : public EffectObject<IPaletteNoiseEffect, PaletteNoiseSettings> {
  public:
    PaletteNoise() : EffectObject("PaletteNoise") {}

    py::array Render(py::object frameObj, py::object indicesObj, py::object paletteObj,
                     py::object backgroundObj, py::object outObj) {
        Job<PaletteNoiseSettings> job;
        job.frame = FrameCounter(frameObj);
        py::array indices =
            PixelArray<uint8_t>(indicesObj, "indices", "a uint8 array of shape (height, width)");
        const int64_t h = indices.shape(0), w = indices.shape(1);
        CheckWidth(w, h);
        ReadPalette(paletteObj, job.palette);
        job.s = CheckedSettings(w, h);
        if (!backgroundObj.is_none()) {
            py::array bg = PixelArray<uint32_t>(backgroundObj, "background",
                                                "a uint32 array of shape (height, width)");
            if (bg.shape(0) < h || bg.shape(1) < w) {
                throw py::value_error("background: the background (" + std::to_string(bg.shape(1)) +
                                      "x" + std::to_string(bg.shape(0)) + ") is smaller than the " +
                                      std::to_string(w) + "x" + std::to_string(h) + " frame");
            }
            // The effect keeps a copy of packed rows, and reads it only in
            // transparency mode 1: the copy is made for that mode alone.
            if (job.s.transparency == 1) job.background = PlaneOf(Packed(bg));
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
        job.destination = DestinationFor(outObj, h, w, true, false, {indicesObj, backgroundObj});
        if (plain && !job.destination.scratch && job.destination.plane.pitch != w * 4) {
            job.destination = DestinationFor(outObj, h, w, false, false, {});
        }
        job.prefill = job.destination.fresh && job.s.rect && !plain;
        if (h == 0 || w == 0) return job.destination.result;
        job.source = InputPlane(indices, false);
        job.key.assign(job.palette, job.palette + 256);
        job.key.push_back(w);
        job.key.push_back(h);
        return RenderJob(job);
    }

  private:
    static void ReadPalette(py::handle obj, Palette& palette) {
        const char* expected = "256 uint32 colours 0xAARRGGBB or a uint8 array of shape (256, 4)";
        if (!py::isinstance<py::array>(obj)) {
            throw py::type_error(std::string("palette: expected ") + expected + ", got " +
                                 std::string(py::str(obj.get_type().attr("__name__"))));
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
};

// ------------------------------------------------------------ displacement

class Displacement : public EffectObject<IDisplacementEffect, DisplacementSettings> {
  public:
    Displacement() : EffectObject("Displacement") {}

    py::array Render(py::object frameObj, py::object imageObj, py::object outObj) {
        Job<DisplacementSettings> job;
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
        job.s = CheckedSettings(w, h);
        job.destination = DestinationFor(outObj, h, w, true, true, {imageObj});
        job.prefill = job.destination.fresh && job.s.rect.has_value();
        if (h == 0 || w == 0) return job.destination.result;
        job.source = InputPlane(image, true);
        job.key = {job.source.cols, job.source.rows, w, h};
        return RenderJob(job);
    }
};

// ------------------------------------------------------------ bindings

template <class S>
py::object DefaultOf(const char* name) {
    // Reads the default from a newly made settings struct, so the signature shown in Python
    // follows the struct without a second list of values.
    return GetSetting(S{}, name);
}

template <class Class, class S>
void BindSettings(py::class_<Class>& cls) {
    // The lambdas keep the name pointer itself, not a copy of the text, so the strings from
    // KeywordOrder must live as long as the class.
    for (const char* name : KeywordOrder<S>()) {
        cls.def_property(
            name, [name](const Class& self) { return GetSetting(self.settings, name); },
            [name](Class& self, py::object value) { SetSetting(self.settings, name, value); },
            Help<S>(name).c_str());
    }
}

// The constructors' keywords, in order, with the defaults of the settings
// struct; octaves is None by default: 1 for the one-octave types, else the
// struct's.
template <class S>
S SettingsFrom(const std::vector<py::object>& values) {
    // Values are paired with names by position and the count is not checked, so the caller must
    // pass one value for each keyword in KeywordOrder's order.
    S s;
    const auto& names = KeywordOrder<S>();
    py::object octaves;
    for (size_t i = 0; i < names.size(); ++i) {
        if (std::strcmp(names[i], "octaves") == 0 && values[i].is_none()) continue;
        SetSetting(s, names[i], values[i]);
    }
    // A second loop, because the octaves for None depend on the type: every other keyword, type
    // included, must be in the struct before UseTypeOctaves looks at it.
    for (size_t i = 0; i < names.size(); ++i) {
        if (std::strcmp(names[i], "octaves") == 0 && values[i].is_none()) client::UseTypeOctaves(s);
    }
    return s;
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
    // What the library runs on this processor and why (glintfx.h).
    m.def(
        "kernel", [] { return std::string(GlintfxKernel()); },
        "The arithmetic the effects run: \"scalar\" or a packed kernel (\"sse2\", \"avx2\", ...).");
    m.def(
        "kernel_report",
        [] {
            char text[256];
            GlintfxDescribeKernel(text, sizeof text);
            return std::string(text);
        },
        "How the kernel was chosen, its row passes and the processor's features, as one line.");

    using P = PaletteNoiseSettings;
    py::class_<PaletteNoise> palette(m, "PaletteNoise", kPaletteDoc);
    palette.def(
        py::init([](py::object seed, py::object type, py::object octaves, py::object amplitude,
                    py::object scale, py::object drift, py::object rect, py::object indexOffset,
                    py::object transparency, py::object colorKey, py::object reservedFlag) {
            auto fx = std::make_unique<PaletteNoise>();
            fx->settings = SettingsFrom<P>({seed, type, octaves, amplitude, scale, drift, rect,
                                            indexOffset, transparency, colorKey, reservedFlag});
            return fx;
        }),
        py::arg_v("seed", DefaultOf<P>("seed")), py::arg_v("type", DefaultOf<P>("type")),
        py::arg_v("octaves", py::none(), std::to_string(P{}.octaves).c_str()),
        py::arg_v("amplitude", DefaultOf<P>("amplitude")),
        py::arg_v("scale", DefaultOf<P>("scale")), py::arg_v("drift", DefaultOf<P>("drift")),
        py::arg_v("rect", py::none()), py::arg_v("index_offset", DefaultOf<P>("index_offset")),
        py::arg_v("transparency", DefaultOf<P>("transparency")),
        py::arg_v("color_key", DefaultOf<P>("color_key")),
        py::arg_v("reserved_flag", DefaultOf<P>("reserved_flag")));
    BindSettings<PaletteNoise, P>(palette);
    palette.def("render", &PaletteNoise::Render, kPaletteRenderDoc, py::arg("frame"),
                py::arg("indices"), py::arg("palette"), py::arg("background") = py::none(),
                py::arg("out") = py::none());
    palette.def("__repr__", &PaletteNoise::Repr);

    using D = DisplacementSettings;
    py::class_<Displacement> displacement(m, "Displacement", kDisplacementDoc);
    displacement.def(
        py::init([](py::object seed, py::object type, py::object octaves, py::object amplitude,
                    py::object offset, py::object drift, py::object scale, py::object rect) {
            auto fx = std::make_unique<Displacement>();
            fx->settings =
                SettingsFrom<D>({seed, type, octaves, amplitude, offset, drift, scale, rect});
            return fx;
        }),
        py::arg_v("seed", DefaultOf<D>("seed")), py::arg_v("type", DefaultOf<D>("type")),
        py::arg_v("octaves", py::none(), std::to_string(D{}.octaves).c_str()),
        py::arg_v("amplitude", DefaultOf<D>("amplitude")),
        py::arg_v("offset", DefaultOf<D>("offset")), py::arg_v("drift", DefaultOf<D>("drift")),
        py::arg_v("scale", DefaultOf<D>("scale")), py::arg_v("rect", py::none()));
    BindSettings<Displacement, D>(displacement);
    displacement.def("render", &Displacement::Render, kDisplacementRenderDoc, py::arg("frame"),
                     py::arg("image"), py::arg("out") = py::none());
    displacement.def("__repr__", &Displacement::Repr);
}

/*
 * Checks Python arguments and turns NumPy arrays into planes of raw rows for rendering. PixelArray
 * settles type, dtype and shape first; InputPlane and WritableInPlace then apply the same
 * alignment and pitch tests to tell whether the caller's memory can be used or a packed copy is
 * needed. A Plane holds a reference to its array, which keeps the data pointer valid. The
 * interpreter lock must be held throughout.
 */
#include "python/ext/arrays.h"

#include <cstdlib>
#include <string>

namespace glint::python {
namespace {

constexpr int64_t kMaxBytes = 0x7FFFFFFF;  // what one pitch times the rows may span

// Tests the first pixel alone; callers also require the pitch to be a multiple of the item size,
// which extends the result to the other rows.
bool Aligned(const py::array& a) {
    return reinterpret_cast<uintptr_t>(a.data()) % static_cast<uintptr_t>(a.itemsize()) == 0;
}

// The pitch that the library sees; a single row's stride is meaningless to
// NumPy (it may be anything), so such a row is given as packed.
int64_t RowStride(const py::array& a) {
    return a.shape(0) <= 1 ? a.shape(1) * a.itemsize() : a.strides(0);
}

// Dividing instead of multiplying avoids overflow, and rows == 0 is tested first to avoid dividing
// by zero. A pitch that passes also fits the int32_t of Plane.
bool Fits(int64_t pitch, int64_t rows) {
    const int64_t span = std::llabs(pitch);
    return span <= kMaxBytes && (rows == 0 || span <= kMaxBytes / rows);
}

}  // namespace

std::string ShapeText(const py::array& a) {
    std::string t = "(";
    for (py::ssize_t i = 0; i < a.ndim(); ++i) t += (i ? ", " : "") + std::to_string(a.shape(i));
    return t + (a.ndim() == 1 ? ",)" : ")");
}

template <class T>
py::array PixelArray(py::handle obj, const char* what, const char* expected) {
    if (!py::isinstance<py::array>(obj)) {
        throw py::type_error(std::string(what) + ": expected " + expected + ", got " +
                             std::string(py::str(obj.get_type().attr("__name__"))));
    }
    py::array a = py::reinterpret_borrow<py::array>(obj);
    if (!a.dtype().is(py::dtype::of<T>()) && !a.dtype().equal(py::dtype::of<T>())) {
        throw py::type_error(std::string(what) + ": expected " + expected + ", got dtype " +
                             std::string(py::str(a.dtype())));
    }
    if (a.ndim() != 2) {
        throw py::value_error(std::string(what) + ": expected " + expected + ", got shape " +
                              ShapeText(a));
    }
    // With no rows or a single column the column stride is never used, so its value is not
    // checked.
    if (a.shape(0) > 0 && a.shape(1) > 1 && a.strides(1) != static_cast<py::ssize_t>(sizeof(T))) {
        throw py::value_error(std::string(what) +
                              ": the pixels of a row must be contiguous in memory (strides " +
                              std::to_string(a.strides(0)) + ", " + std::to_string(a.strides(1)) +
                              "); pass a copy (numpy.ascontiguousarray)");
    }
    return a;
}

// The template's body is in this source file, so each pixel type used elsewhere needs an
// instantiation here.
template py::array PixelArray<uint8_t>(py::handle, const char*, const char*);
template py::array PixelArray<uint32_t>(py::handle, const char*, const char*);

// Checks nothing: the pitch must already fit 32 bits, and the const_cast permits writing only if
// the array is writeable. With a negative pitch, data still points at row 0, the highest row in
// memory.
Plane PlaneOf(const py::array& a) {
    Plane p;
    p.array = a;
    p.data = static_cast<char*>(const_cast<void*>(a.data()));
    p.pitch = static_cast<int32_t>(RowStride(a));
    p.rows = a.shape(0);
    p.cols = a.shape(1);
    return p;
}

Plane InputPlane(const py::array& a, bool anyPitch) {
    const int64_t rowBytes = a.shape(1) * a.itemsize();
    const int64_t pitch = RowStride(a);
    const bool usable = Aligned(a) && pitch % a.itemsize() == 0 && Fits(pitch, a.shape(0)) &&
                        (anyPitch || pitch >= rowBytes);
    if (usable) return PlaneOf(a);
    // A copy helps when only the padding is too large; when the packed rows are too large as well,
    // this refuses before allocating.
    if (!Fits(rowBytes, a.shape(0))) {
        throw py::value_error("an image of " + ShapeText(a) + " pixels is above 2 GiB");
    }
    return PlaneOf(PackedCopy(a));
}

py::array PackedCopy(const py::array& a) {
    // numpy.array copies into fresh, aligned memory (ascontiguousarray would
    // hand back a packed but unaligned array as it is).
    return py::module_::import("numpy").attr("array")(a, py::arg("order") = "C");
}

py::array Packed(const py::array& a) {
    const bool packed = a.ndim() != 2 || a.shape(0) <= 1 ||
                        a.strides(0) == a.shape(1) * static_cast<py::ssize_t>(a.itemsize());
    const bool rowsPacked = a.ndim() == 2 && (a.shape(1) <= 1 || a.strides(1) == a.itemsize());
    return packed && rowsPacked && Aligned(a) ? a : PackedCopy(a);
}

// A pitch shorter than a row means overlapping rows. For 100 uint32 pixels, -400 passes with
// negativeOk but -396 does not.
bool WritableInPlace(const py::array& a, bool negativeOk) {
    const int64_t rowBytes = a.shape(1) * a.itemsize();
    const int64_t pitch = RowStride(a);
    return Aligned(a) && pitch % a.itemsize() == 0 && Fits(pitch, a.shape(0)) &&
           (pitch >= rowBytes || (negativeOk && -pitch >= rowBytes));
}

uint32_t FrameCounter(py::handle obj) {
    // Python's bool is a subclass of int and would pass the index check, so it is excluded by
    // name.
    if (!PyIndex_Check(obj.ptr()) || PyBool_Check(obj.ptr())) {
        throw py::type_error("frame: expected an integer, got " +
                             std::string(py::str(obj.get_type().attr("__name__"))));
    }
    py::int_ value = py::reinterpret_steal<py::int_>(PyNumber_Index(obj.ptr()));
    if (!value) throw py::error_already_set();
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow != 0 || v < 0 || v > 0xFFFFFFFFLL) {
        throw py::value_error("frame: " + std::string(py::str(value)) +
                              " is out of range 0..4294967295");
    }
    return static_cast<uint32_t>(v);
}

// The pixels are uninitialised.
py::array NewFrame(int64_t rows, int64_t cols) {
    return py::array_t<uint32_t>({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(cols)});
}

}  // namespace glint::python

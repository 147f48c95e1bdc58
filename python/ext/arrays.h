// NumPy arrays as the library's image buffers: the checks that refuse what the
// effects cannot take, and the planes (first row, pitch) handed to Render.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>

namespace glint::python {

namespace py = pybind11;

// An image buffer as the library takes it: row 0 and the byte distance between
// rows. `array` owns the memory (the caller's array or a copy of it).
struct Plane {
    py::array array;
    char* data = nullptr;
    int32_t pitch = 0;
    int64_t rows = 0;
    int64_t cols = 0;
};

// `obj` as a 2-D array of `T` whose rows hold contiguous pixels; TypeError for
// another type or dtype, ValueError for another shape or a strided last axis.
// `what` names the argument in the messages, `expected` describes it.
template <class T>
py::array PixelArray(py::handle obj, const char* what, const char* expected);

// The array as a plane the library can read: itself when its rows are whole,
// aligned pixels at a pitch that fits (positive and at least a row wide unless
// `anyPitch`), else a packed copy.
Plane InputPlane(const py::array& a, bool anyPitch);

// A packed (C-ordered), aligned copy of a 2-D array; `Packed` returns the
// array itself when it is already so.
py::array PackedCopy(const py::array& a);
py::array Packed(const py::array& a);

// True when the library can write `a` in place: aligned whole pixels, rows
// that do not overlap, a pitch that fits, positive unless `negativeOk`.
bool WritableInPlace(const py::array& a, bool negativeOk);
Plane PlaneOf(const py::array& a);

// A frame counter: an integer 0 .. 2^32 - 1.
uint32_t FrameCounter(py::handle obj);

// A fresh C-ordered uint32 array of this shape.
py::array NewFrame(int64_t rows, int64_t cols);

std::string ShapeText(const py::array& a);

}  // namespace glint::python

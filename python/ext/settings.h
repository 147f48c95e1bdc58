// The effects' settings as Python values: the client core's rows (names,
// defaults, ranges, checks, messages) behind keyword arguments and attributes.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "client/settings.h"

namespace glint::python {

namespace py = pybind11;

// The keywords of each constructor, in their order.
template <class S>
const std::vector<const char*>& KeywordOrder();

template <class S>
const client::SettingRow<S>& RowNamed(const char* name);

// Stores a Python value: an integer, or a sequence of them for a list setting,
// or None for the rectangle. TypeError for another type, ValueError with the
// tool's message for a refused value; a refusal stores nothing.
template <class S>
void SetSetting(S& settings, const char* name, py::handle value);

// An integer, a tuple, or None for no rectangle.
template <class S>
py::object GetSetting(const S& settings, const char* name);

// "PaletteNoise(seed=7, type=17, ...)": a call that makes the same object.
template <class S>
std::string Repr(const char* cls, const S& settings);

// Every stored value, row after row (a count first): equal lists, equal
// settings.
template <class S>
void AppendValues(const S& settings, std::vector<int64_t>& values);

// The row's help as one paragraph.
template <class S>
std::string Help(const char* name);

// A message of the client core with every option named by its keyword here
// ("--index-offset: ..." becomes "index_offset: ...").
template <class S>
std::string InPythonWords(const std::string& message);

}  // namespace glint::python

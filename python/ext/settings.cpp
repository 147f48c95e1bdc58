/*
 * Carries effect settings between Python objects and the client core, using the core's setting
 * rows as the one description of each setting. A value going in is checked for type and count,
 * spelled as command-line text and handed to client::SetFromText, whose messages come back with
 * Python's names in them. A value coming out is read through the row's get function, and the repr
 * and the flat value list build on the same rows. KeywordOrder fixes the order in which the repr
 * lists the keywords.
 */
#include "python/ext/settings.h"

#include <algorithm>
#include <cstring>

namespace glint::python {
namespace {

using client::DisplacementSettings;
using client::PaletteNoiseSettings;
using client::SettingKind;
using client::SettingRow;

std::string TypeName(py::handle obj) {
    return py::str(obj.get_type().attr("__name__"));
}

// Python's bool is a subclass of int and passes PyIndex_Check, so it is excluded by name. Any
// other object with __index__ counts as an integer; a float has none and is refused.
bool IsInteger(py::handle obj) {
    return PyIndex_Check(obj.ptr()) && !PyBool_Check(obj.ptr());
}

// An integer as the tool's command line would spell it.
std::string IntegerText(const char* name, py::handle obj) {
    if (!IsInteger(obj)) {
        throw py::type_error(std::string(name) + ": expected an integer, got " + TypeName(obj));
    }
    // PyNumber_Index returns a new reference, so it is stolen, not borrowed. The number is never
    // narrowed to a C integer: a huge value reaches SetFromText with all its digits.
    py::object value = py::reinterpret_steal<py::object>(PyNumber_Index(obj.ptr()));
    if (!value) throw py::error_already_set();
    return py::str(value);
}

// counts lists the accepted numbers of values and a 0 ends it: {1, 0} means exactly one, while {1,
// 3} would allow one or three.
template <class S>
bool OneValue(const SettingRow<S>& row) {
    return row.counts[0] == 1 && row.counts[1] == 0;
}

}  // namespace

// Each name must match a row of the same settings type, because Repr looks every one up through
// RowNamed, which throws std::logic_error for an unknown name.
template <>
const std::vector<const char*>& KeywordOrder<PaletteNoiseSettings>() {
    static const std::vector<const char*> names = {
        "seed", "type",         "octaves",      "amplitude", "scale",        "drift",
        "rect", "index_offset", "transparency", "color_key", "reserved_flag"};
    return names;
}

template <>
const std::vector<const char*>& KeywordOrder<DisplacementSettings>() {
    static const std::vector<const char*> names = {"seed",   "type",  "octaves", "amplitude",
                                                   "offset", "drift", "scale",   "rect"};
    return names;
}

template <class S>
const SettingRow<S>& RowNamed(const char* name) {
    const SettingRow<S>* row = client::FindSetting<S>(name);
    if (row == nullptr) throw std::logic_error(std::string("no setting ") + name);
    return *row;
}

template <class S>
std::string InPythonWords(const std::string& message) {
    // Pointers are sorted, so the core's own row table keeps its order.
    std::vector<const SettingRow<S>*> rows;
    for (const SettingRow<S>& row : client::Rows<S>()) rows.push_back(&row);
    // Longest first, so that "--index-offset" is not taken for "--offset".
    std::sort(rows.begin(), rows.end(), [](const SettingRow<S>* a, const SettingRow<S>* b) {
        return std::strlen(a->option) > std::strlen(b->option);
    });
    std::string text = message;
    for (const SettingRow<S>* row : rows) {
        const std::string option = row->option;
        for (size_t at = text.find(option); at != std::string::npos;
             at = text.find(option, at + 1)) {
            const size_t end = at + option.size();
            // An option is replaced only where it stands alone: "--index-offset: ..." changes, but
            // "--index-offset2" stays, since a letter, digit or hyphen after the match means a
            // longer word.
            const bool whole =
                (at == 0 || text[at - 1] != '-') &&
                (end == text.size() || !(std::isalnum(text[end]) || text[end] == '-'));
            if (whole) text.replace(at, option.size(), row->name);
        }
    }
    return text;
}

template <class S>
void SetSetting(S& settings, const char* name, py::handle value) {
    const SettingRow<S>& row = RowNamed<S>(name);
    // None never reaches SetFromText: it clears the rectangle directly, and every other kind of
    // row refuses it.
    if (value.is_none()) {
        if (row.kind != SettingKind::kRect) {
            throw py::type_error(std::string(name) + ": expected an integer" +
                                 (OneValue(row) ? "" : " or a tuple of integers") + ", got None");
        }
        settings.rect.reset();
        return;
    }
    std::string text;
    const bool takesOne = row.counts[0] == 1 || row.counts[1] == 1;
    if (takesOne && IsInteger(value)) {
        text = IntegerText(name, value);
    } else {
        // str and bytes are sequences to Python too; without this exclusion "12" would be counted
        // as two values.
        const bool sequence = PySequence_Check(value.ptr()) && !py::isinstance<py::str>(value) &&
                              !py::isinstance<py::bytes>(value);
        if (OneValue(row) || !sequence) {
            throw py::type_error(std::string(name) + ": expected " +
                                 (OneValue(row) ? "an integer" : "a tuple of integers") + ", got " +
                                 TypeName(value));
        }
        // The count in Python's words, before the tool's comma-separated text
        // is made of the values.
        const size_t n = static_cast<size_t>(py::len(value));
        std::string counts;
        bool countOk = false;
        // Counts of {2, 3} would give the text "2 or 3" and accept a tuple of either length.
        for (size_t k = 0; k < row.counts.size() && row.counts[k] != 0; ++k) {
            countOk = countOk || n == row.counts[k];
            counts += (k == 0 ? "" : " or ") + std::to_string(row.counts[k]);
        }
        if (!countOk) {
            throw py::value_error(std::string(name) + ": expected " + counts + " values, got " +
                                  std::string(py::repr(value)));
        }
        // Each item passes the same integer check, so (1, 2, 3) becomes "1,2,3" and a bool or
        // float inside raises TypeError.
        for (py::handle item : py::reinterpret_borrow<py::sequence>(value)) {
            text += (text.empty() ? "" : ",") + IntegerText(name, item);
        }
    }
    // The text is applied to a copy, so a refused value leaves the caller's settings as they were.
    S changed = settings;
    const std::string failure = client::SetFromText(changed, name, text);
    if (!failure.empty()) throw py::value_error(InPythonWords<S>(failure));
    settings = changed;
}

template <class S>
py::object GetSetting(const S& settings, const char* name) {
    const SettingRow<S>& row = RowNamed<S>(name);
    // The row's get function fills this buffer and returns how many values it wrote, which must
    // not exceed 8.
    int64_t values[8];
    const size_t n = row.get(settings, values);
    if (row.kind == SettingKind::kRect && n == 0) return py::none();
    // The row's width decides the shape, not n: a wider row that holds a single value still comes
    // back as a tuple of one.
    if (row.width == 1) return py::int_(values[0]);
    py::tuple t(n);
    for (size_t i = 0; i < n; ++i) t[i] = py::int_(values[i]);
    return std::move(t);
}

template <class S>
std::string Repr(const char* cls, const S& settings) {
    std::string text = std::string(cls) + "(";
    bool first = true;
    for (const char* name : KeywordOrder<S>()) {
        const SettingRow<S>& row = RowNamed<S>(name);
        // The colour key as the tool writes it, 0xRRGGBB.
        const std::string value = row.kind == SettingKind::kColorKey
                                      ? client::ValueText(settings, row)
                                      : std::string(py::repr(GetSetting(settings, name)));
        text += (first ? "" : ", ") + std::string(name) + "=" + value;
        first = false;
    }
    return text + ")";
}

template <class S>
void AppendValues(const S& settings, std::vector<int64_t>& values) {
    for (const SettingRow<S>& row : client::Rows<S>()) {
        int64_t v[8];
        const size_t n = row.get(settings, v);
        // The count keeps neighbouring rows apart: (1), (2, 3) gives 1,1,2,2,3 and (1, 2), (3)
        // gives 2,1,2,1,3, where the bare values would be equal.
        values.push_back(static_cast<int64_t>(n));
        values.insert(values.end(), v, v + n);
    }
}

template <class S>
std::string Help(const char* name) {
    std::string text = RowNamed<S>(name).help;
    std::replace(text.begin(), text.end(), '\n', ' ');
    return InPythonWords<S>(text);
}

// The header only declares these templates, so other source files link against the instantiations
// made here. A further settings type needs its own KeywordOrder and a line below.
#define GLINTFX_PYTHON_SETTINGS(S)                                  \
    template const SettingRow<S>& RowNamed<S>(const char*);         \
    template void SetSetting<S>(S&, const char*, py::handle);       \
    template py::object GetSetting<S>(const S&, const char*);       \
    template std::string Repr<S>(const char*, const S&);            \
    template std::string Help<S>(const char*);                      \
    template void AppendValues<S>(const S&, std::vector<int64_t>&); \
    template std::string InPythonWords<S>(const std::string&);
GLINTFX_PYTHON_SETTINGS(PaletteNoiseSettings)
GLINTFX_PYTHON_SETTINGS(DisplacementSettings)
#undef GLINTFX_PYTHON_SETTINGS

}  // namespace glint::python

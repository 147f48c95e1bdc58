"""Each Kdenlive effect description against the frei0r filter it describes.

    kdenlive_test.py PLUGIN.so DESCRIPTION.xml

The filter is loaded with ctypes and asked, as a host asks it, for its name,
its parameters and their defaults. The description must name the filter's MLT
service, describe every parameter by its number with a fitting control, and
map each number the way the filter does (setting = lo + round(value * (hi - lo)),
the range lo..hi as the parameter's own explanation states it): Kdenlive shows
value * factor + offset, so factor = hi - lo, offset = lo, and the shown default
must give the filter's default setting.
"""
import ctypes
import re
import sys
import xml.etree.ElementTree as ET

BOOL, DOUBLE, COLOR = 0, 1, 2


class PluginInfo(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("author", ctypes.c_char_p),
                ("plugin_type", ctypes.c_int), ("color_model", ctypes.c_int),
                ("frei0r_version", ctypes.c_int), ("major_version", ctypes.c_int),
                ("minor_version", ctypes.c_int), ("num_params", ctypes.c_int),
                ("explanation", ctypes.c_char_p)]


class ParamInfo(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("type", ctypes.c_int),
                ("explanation", ctypes.c_char_p)]


class Color(ctypes.Structure):
    _fields_ = [("r", ctypes.c_float), ("g", ctypes.c_float), ("b", ctypes.c_float)]


def filter_params(path):
    lib = ctypes.CDLL(path)
    lib.f0r_construct.restype = ctypes.c_void_p
    lib.f0r_construct.argtypes = [ctypes.c_uint, ctypes.c_uint]
    lib.f0r_destruct.argtypes = [ctypes.c_void_p]
    lib.f0r_get_param_value.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int]
    if lib.f0r_init() != 1:
        sys.exit(f"{path}: f0r_init failed")
    info = PluginInfo()
    lib.f0r_get_plugin_info(ctypes.byref(info))
    instance = lib.f0r_construct(64, 48)
    params = []
    for i in range(info.num_params):
        p = ParamInfo()
        lib.f0r_get_param_info(ctypes.byref(p), i)
        if p.type == COLOR:
            c = Color()
            lib.f0r_get_param_value(instance, ctypes.byref(c), i)
            value = (c.r, c.g, c.b)
        else:
            d = ctypes.c_double()
            lib.f0r_get_param_value(instance, ctypes.byref(d), i)
            value = d.value
        params.append((p.name.decode(), p.type, p.explanation.decode(), value))
    lib.f0r_destruct(instance)
    lib.f0r_deinit()
    return info.name.decode(), params


def value_range(name, explanation):
    """The setting's range lo..hi, as the parameter's explanation gives it."""
    if name == "frame rate":  # "animation steps per second = 100 x value"
        return 0, 100
    m = re.search(r"(-?\d+)\.\.(-?\d+)", explanation)
    return (int(m.group(1)), int(m.group(2))) if m else None


def main():
    plugin, description = sys.argv[1:3]
    name, params = filter_params(plugin)
    failures = []
    fail = failures.append
    effect = ET.parse(description).getroot()
    if effect.get("tag") != "frei0r." + name:
        fail(f"tag {effect.get('tag')!r}, the filter is frei0r.{name}")
    for field in ("name", "description", "author"):
        if not (effect.findtext(field) or "").strip():
            fail(f"no <{field}>")
    described = {}
    for p in effect.findall("parameter"):
        index = p.get("name")
        if index in described:
            fail(f"parameter {index} described twice")
        described[index] = p
        if not (p.findtext("name") or "").strip():
            fail(f"parameter {index} has no <name>")
    if sorted(described) != sorted(str(i) for i in range(len(params))):
        fail(f"parameters described {sorted(described, key=int)}, the filter has 0..{len(params) - 1}")

    for i, (pname, ptype, explanation, default) in enumerate(params):
        p = described.get(str(i))
        if p is None:
            continue
        kind = p.get("type")
        what = f"parameter {i} ({pname})"
        if kind == "fixed":
            if float(p.get("default")) != default:
                fail(f"{what}: fixed at {p.get('default')}, the filter's default is {default}")
        elif ptype == DOUBLE:
            if kind not in ("constant", "double", "animated", "keyframe"):
                fail(f"{what}: a number shown as {kind!r}")
                continue
            span = value_range(pname, explanation)
            if span is None:
                fail(f"{what}: no range in its explanation {explanation!r}")
                continue
            lo, hi = span
            factor = float(p.get("factor", "1"))
            offset = float(p.get("offset", "0"))
            shown = [float(p.get(a)) for a in ("min", "max", "default")]
            if (factor, offset) != (hi - lo, lo):
                fail(f"{what}: factor {factor:g} offset {offset:g}, the filter maps 0..1 onto {lo}..{hi}")
            if shown[:2] != [lo, hi]:
                fail(f"{what}: shown {shown[0]:g}..{shown[1]:g}, the setting is {lo}..{hi}")
            # What Kdenlive hands the filter for the shown default must give
            # the filter's default setting (0.25 of octaves 1..8 is 3, shown 3).
            setting = lo + round(default * (hi - lo))
            if shown[2] != setting or lo + round((shown[2] - offset) / factor * (hi - lo)) != setting:
                fail(f"{what}: default {shown[2]:g}, the filter's is {default} (setting {setting})")
        elif ptype == BOOL:
            if kind not in ("bool", "switch"):
                fail(f"{what}: a boolean shown as {kind!r}")
            elif p.get("default") != ("1" if default >= 0.5 else "0"):
                fail(f"{what}: default {p.get('default')}, the filter's is {default}")
        elif ptype == COLOR:
            expected = "#" + "".join(f"{round(c * 255):02x}" for c in default)
            if kind != "color":
                fail(f"{what}: a colour shown as {kind!r}")
            elif p.get("default", "").lower() != expected:
                fail(f"{what}: default {p.get('default')}, the filter's is {expected}")
        else:
            fail(f"{what}: a parameter of frei0r type {ptype} is not described here")

    for f in failures:
        print(f"FAIL {description}: {f}")
    if failures:
        sys.exit(1)
    print(f"{description}: {len(params)} parameters of {name} described")


if __name__ == "__main__":
    main()

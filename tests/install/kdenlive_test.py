"""Each Kdenlive effect description against the frei0r filter it describes,
through the convention Kdenlive itself applies.

    kdenlive_test.py PLUGIN.so DESCRIPTION.xml [MELT FFMPEG]

Kdenlive hands MLT a number parameter's `default` as it stands, shows the
number MLT holds times `factor`, bounds what it shows by `min` and `max`, and
sends what the user types divided by `factor`; it has no `offset`. The test
does not take that on trust: where Kdenlive's own descriptions are installed
(package kdenlive-data, /usr/share/kdenlive/effects), it reads every frei0r
one whose filter is installed too (package frei0r-plugins), asks that filter
for its defaults and checks that Debian's descriptions give `default` in the
filter's units, not in the shown ones, and that none relies on `offset`.

Then, for our filter, loaded with ctypes as a host loads it:
- the description names the filter's MLT service and every parameter;
- Kdenlive's default is the filter's own default (same setting), so adding
  the effect shows and renders the filter's defaults;
- every number the control can show, across min..max, reaches the filter as a
  value the filter keeps (not clamped away) and that maps onto that very
  setting by the rule the filter states in its explanation
  ("lo..hi = value x unit": setting = round(value x unit) within lo..hi);
- with MELT and FFMPEG: melt renders a clip with the description's defaults
  written as Kdenlive writes them into a project and with no parameter set at
  all, and both give the same bytes, which differ from the clip.
"""
import ctypes
import glob
import math
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

BOOL, DOUBLE, COLOR = 0, 1, 2
KDENLIVE_EFFECTS = "/usr/share/kdenlive/effects"
FREI0R_DIRS = ["/usr/lib/frei0r-1", "/usr/lib/x86_64-linux-gnu/frei0r-1", "/usr/local/lib/frei0r-1"]
NUMBER_CONTROLS = ("constant", "double", "animated", "keyframe", "simplekeyframe")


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


class Filter:
    """A frei0r filter with one instance, as a host drives it."""

    def __init__(self, path):
        lib = ctypes.CDLL(path)
        lib.f0r_construct.restype = ctypes.c_void_p
        lib.f0r_construct.argtypes = [ctypes.c_uint, ctypes.c_uint]
        lib.f0r_destruct.argtypes = [ctypes.c_void_p]
        lib.f0r_get_param_value.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int]
        lib.f0r_set_param_value.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int]
        if lib.f0r_init() != 1:
            raise RuntimeError(f"{path}: f0r_init failed")
        info = PluginInfo()
        lib.f0r_get_plugin_info(ctypes.byref(info))
        self.lib = lib
        self.name = info.name.decode()
        self.instance = lib.f0r_construct(64, 48)
        if not self.instance:
            raise RuntimeError(f"{path}: f0r_construct failed")
        self.params = []  # (name, type, explanation, default)
        for i in range(info.num_params):
            p = ParamInfo()
            lib.f0r_get_param_info(ctypes.byref(p), i)
            self.params.append((p.name.decode(), p.type,
                                (p.explanation or b"").decode(), self.get(i, p.type)))

    def get(self, index, kind):
        if kind == COLOR:
            c = Color()
            self.lib.f0r_get_param_value(self.instance, ctypes.byref(c), index)
            return (c.r, c.g, c.b)
        d = ctypes.c_double()
        self.lib.f0r_get_param_value(self.instance, ctypes.byref(d), index)
        return d.value

    def set_number(self, index, value):
        d = ctypes.c_double(value)
        self.lib.f0r_set_param_value(self.instance, ctypes.byref(d), index)

    def index_of(self, name):
        """A description names a parameter by its number or by its name."""
        if name.isdigit() and int(name) < len(self.params):
            return int(name)
        for i, p in enumerate(self.params):
            if p[0] == name:
                return i
        return None


def learn_convention():
    """What Debian's descriptions of Debian's frei0r filters show about
    `default` and `offset`; a list of failures (empty: the convention holds)."""
    files = sorted(glob.glob(os.path.join(KDENLIVE_EFFECTS, "frei0r_*.xml")))
    if not files:
        print(f"note: no Kdenlive descriptions in {KDENLIVE_EFFECTS} (kdenlive-data); "
              "the convention is taken as documented")
        return []
    filter_units = shown_units = 0
    offsets = []
    for path in files:
        root = ET.parse(path).getroot()
        for effect in ([root] if root.tag == "effect" else root.findall("effect")):
            for p in effect.findall("parameter"):
                if p.get("type") in NUMBER_CONTROLS and p.get("offset") is not None:
                    offsets.append(f"{os.path.basename(path)}:{p.get('name')}")
            tag = effect.get("tag", "")
            if not tag.startswith("frei0r."):
                continue
            so = next((os.path.join(d, tag[len("frei0r."):] + ".so") for d in FREI0R_DIRS
                       if os.path.exists(os.path.join(d, tag[len("frei0r."):] + ".so"))), None)
            if so is None:
                continue
            try:
                f = Filter(so)
            except (OSError, RuntimeError):
                continue
            for p in effect.findall("parameter"):
                if p.get("type") not in NUMBER_CONTROLS:
                    continue
                i = f.index_of(p.get("name", ""))
                try:
                    default = float(p.get("default"))
                    factor = float(p.get("factor", "1"))
                except (TypeError, ValueError):
                    continue  # "%width" and the like
                if i is None or f.params[i][1] != DOUBLE:
                    continue
                own = f.params[i][3]
                if math.isclose(default, own, abs_tol=1e-4):
                    filter_units += 1
                elif factor != 1 and math.isclose(default, own * factor, abs_tol=1e-3):
                    shown_units += 1
    print(f"Kdenlive's descriptions: {filter_units} defaults in the filter's units, "
          f"{shown_units} in shown units, {len(offsets)} with an offset")
    failures = []
    if filter_units < 50 or shown_units * 10 > filter_units:
        failures.append(f"Kdenlive's own descriptions do not give defaults in the filter's units "
                        f"({filter_units} do, {shown_units} give shown units): the convention "
                        "this test applies is not Kdenlive's")
    if offsets:
        failures.append(f"Kdenlive's own descriptions use offset ({', '.join(offsets[:5])}): "
                        "the convention this test applies is not Kdenlive's")
    return failures


def stated_mapping(explanation):
    """lo, hi, unit from the filter's "lo..hi = value x unit"."""
    m = re.search(r"(-?\d+)\.\.(-?\d+) = value x (\d+)", explanation)
    return tuple(int(g) for g in m.groups()) if m else None


def setting_of(value, lo, hi, unit):
    """The filter's stated rule: round(value x unit) within lo..hi (halves away from 0)."""
    x = value * unit
    s = math.floor(abs(x) + 0.5) * (1 if x >= 0 else -1)
    return min(max(s, lo), hi)


def check_description(f, effect, fail):
    if effect.get("tag") != "frei0r." + f.name:
        fail(f"tag {effect.get('tag')!r}, the filter is frei0r.{f.name}")
    for field in ("name", "description", "author"):
        if not (effect.findtext(field) or "").strip():
            fail(f"no <{field}>")
    described = {}
    for p in effect.findall("parameter"):
        index = p.get("name")
        if index in described:
            fail(f"parameter {index} described twice")
        described[index] = p
        if not (p.findtext("name") or "").strip() and p.get("type") != "fixed":
            fail(f"parameter {index} has no <name>")
    if sorted(described) != sorted(str(i) for i in range(len(f.params))):
        fail(f"parameters described {sorted(described, key=int)}, the filter has "
             f"0..{len(f.params) - 1}")

    for i, (pname, ptype, explanation, default) in enumerate(f.params):
        p = described.get(str(i))
        if p is None:
            continue
        kind = p.get("type")
        what = f"parameter {i} ({pname})"
        if kind == "fixed":
            if float(p.get("default")) != default:
                fail(f"{what}: fixed at {p.get('default')}, the filter's default is {default}")
        elif ptype == DOUBLE:
            if kind not in NUMBER_CONTROLS:
                fail(f"{what}: a number shown as {kind!r}")
                continue
            mapping = stated_mapping(explanation)
            if mapping is None:
                fail(f"{what}: no 'lo..hi = value x unit' in its explanation {explanation!r}")
                continue
            lo, hi, unit = mapping
            if p.get("offset") is not None:
                fail(f"{what}: offset {p.get('offset')}, which Kdenlive ignores")
            factor = float(p.get("factor", "1"))
            shown_min, shown_max = float(p.get("min")), float(p.get("max"))
            mlt_default = float(p.get("default"))
            # Adding the effect: MLT gets `default`, the control shows it x factor.
            own = setting_of(default, lo, hi, unit)
            got = setting_of(mlt_default, lo, hi, unit)
            if got != own:
                fail(f"{what}: Kdenlive sends the default {mlt_default:g}, setting {got}; "
                     f"the filter's default {default:g} is setting {own}")
            if round(mlt_default * factor) != own:
                fail(f"{what}: Kdenlive shows the default as {mlt_default * factor:g}, "
                     f"the setting is {own}")
            if (shown_min, shown_max) != (lo, hi):
                fail(f"{what}: shown {shown_min:g}..{shown_max:g}, the setting is {lo}..{hi}")
            # Every number the control shows, as Kdenlive sends it: shown / factor.
            shown_values = sorted({int(shown_min), int(shown_max), int(shown_min) + 1,
                                   int(shown_max) - 1, own}
                                  | ({0} if shown_min <= 0 <= shown_max else set()))
            for shown in shown_values:
                sent = shown / factor
                f.set_number(i, sent)
                kept = f.get(i, DOUBLE)
                if not math.isclose(kept, sent, rel_tol=1e-12, abs_tol=1e-15):
                    fail(f"{what}: shown {shown}, sent {sent:g}, the filter keeps {kept:g}")
                elif setting_of(kept, lo, hi, unit) != shown:
                    fail(f"{what}: shown {shown}, sent {sent:g}, setting "
                         f"{setting_of(kept, lo, hi, unit)}")
            f.set_number(i, default)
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


def run(args, **kw):
    r = subprocess.run(args, capture_output=True, text=True, **kw)
    if r.returncode != 0:
        raise RuntimeError(f"{' '.join(args)}: exit {r.returncode}\n{r.stdout}{r.stderr}")
    return r


def written(p):
    if p.get("type") in NUMBER_CONTROLS + ("fixed",):
        return f"{float(p.get('default')):g}"
    return p.get("default")


def check_melt_defaults(plugin, f, effect, melt, ffmpeg, fail):
    """melt with the description's defaults, set as Kdenlive sets them, against
    melt with the filter's own defaults: the same bytes."""
    with tempfile.TemporaryDirectory() as tmp:
        clip = os.path.join(tmp, "clip.nut")
        run([ffmpeg, "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
             "testsrc2=s=96x64:r=25:d=0.6", "-c:v", "ffv1", clip])
        env = dict(os.environ, FREI0R_PATH=os.path.dirname(os.path.abspath(plugin)))
        env.pop("LD_PRELOAD", None)

        def render(filters, name):
            out = os.path.join(tmp, name + ".rgba")
            run([melt, "-silent", clip] + filters +
                ["-consumer", "avformat:" + out, "f=rawvideo", "pix_fmt=rgba",
                 "mlt_image_format=rgba", "an=1", "real_time=-1"], env=env)
            with open(out, "rb") as data:
                return data.read()

        # What Kdenlive writes for a newly added effect: every parameter at its
        # default, numbers with six significant digits (Kdenlive 22.12 wrote the
        # seed's 0.0000152590219 as 1.5259e-05), colours and switches as given.
        kdenlive = [f"{p.get('name')}={written(p)}" for p in effect.findall("parameter")]
        tag = effect.get("tag")
        with_defaults = render(["-filter", tag] + kdenlive, "kdenlive")
        without = render(["-filter", tag], "filter")
        plain = render([], "plain")
        if not with_defaults or with_defaults != without:
            fail(f"melt with the description's defaults renders other frames than the filter's "
                 f"own defaults ({len(with_defaults)} and {len(without)} bytes)")
        if with_defaults == plain:
            fail("melt with the description's defaults renders the clip unchanged")
        print(f"melt: the description's defaults render the filter's own frames "
              f"({len(without)} bytes)")


def main():
    plugin, description = sys.argv[1:3]
    melt, ffmpeg = (sys.argv[3:5] + [None, None])[:2]
    failures = learn_convention()
    fail = failures.append
    f = Filter(plugin)
    effect = ET.parse(description).getroot()
    check_description(f, effect, fail)
    if melt and ffmpeg:
        check_melt_defaults(plugin, f, effect, melt, ffmpeg, fail)
    for line in failures:
        print(f"FAIL {description}: {line}")
    if failures:
        sys.exit(1)
    print(f"{description}: {len(f.params)} parameters of {f.name} described")


if __name__ == "__main__":
    main()

"""The native library driven through its C interface alone, with ctypes: the
reference that the package's frames are compared with. Calls go through the
effects' interface tables by slot, in the order glintfx-render makes them."""

import ctypes
import os

import numpy as np

import glintfx

LIBRARY_PATH = os.path.join(os.path.dirname(glintfx.__file__), "libglintfx.so.1")
_lib = ctypes.CDLL(LIBRARY_PATH)

HRESULT = ctypes.c_int32
I32 = ctypes.c_int32
U32 = ctypes.c_uint32
PTR = ctypes.c_void_p


class GUID(ctypes.Structure):
    _fields_ = [("Data1", ctypes.c_uint32), ("Data2", ctypes.c_uint16),
                ("Data3", ctypes.c_uint16), ("Data4", ctypes.c_uint8 * 8)]


def _guid(d1, d2, d3, *d4):
    return GUID(d1, d2, d3, (ctypes.c_uint8 * 8)(*d4))


CLSID_GlintEffects = _guid(0x98B3CCC1, 0x5205, 0x11D2, 0x82, 0xBF, 0x00, 0xA0, 0xC9, 0xA3, 0x9C, 0x42)
IID_IPaletteNoiseEffect = _guid(0x98B3CCC2, 0x5205, 0x11D2, 0x82, 0xBF, 0x00, 0xA0, 0xC9, 0xA3, 0x9C, 0x42)
IID_IDisplacementEffect = _guid(0x98B3CCC3, 0x5205, 0x11D2, 0x82, 0xBF, 0x00, 0xA0, 0xC9, 0xA3, 0x9C, 0x42)
IID_IUnknown = _guid(0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46)
IID_IClassFactory = _guid(1, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46)

_lib.DllGetClassObject.restype = HRESULT
_lib.DllGetClassObject.argtypes = [ctypes.POINTER(GUID), ctypes.POINTER(GUID), ctypes.POINTER(PTR)]


class RECT(ctypes.Structure):
    _fields_ = [("left", I32), ("top", I32), ("right", I32), ("bottom", I32)]


class Com:
    """An interface pointer; method(slot, argtypes, *args) calls through its table."""

    def __init__(self, pointer):
        self.pointer = pointer

    def method(self, slot, argtypes, *args):
        table = ctypes.cast(self.pointer, ctypes.POINTER(ctypes.POINTER(PTR)))[0]
        function = ctypes.CFUNCTYPE(HRESULT, PTR, *argtypes)(table[slot])
        return function(self.pointer, *args)

    def query(self, iid):
        out = PTR()
        status = self.method(0, [ctypes.POINTER(GUID), ctypes.POINTER(PTR)], ctypes.byref(iid),
                             ctypes.byref(out))
        assert status == 0, hex(status)
        return Com(out)

    def release(self):
        self.method(2, [])


def new_effect(iid):
    factory = PTR()
    assert _lib.DllGetClassObject(ctypes.byref(CLSID_GlintEffects), ctypes.byref(IID_IClassFactory),
                                  ctypes.byref(factory)) == 0
    factory = Com(factory)
    host = PTR()
    status = factory.method(3, [PTR, ctypes.POINTER(GUID), ctypes.POINTER(PTR)], None,
                            ctypes.byref(IID_IUnknown), ctypes.byref(host))
    assert status == 0, hex(status)
    factory.release()
    host = Com(host)
    effect = host.query(iid)
    host.release()
    return effect


def _ok(status, call):
    assert status == 0, f"{call} failed: 0x{status & 0xFFFFFFFF:08X}"


def _ptr(array):
    return ctypes.c_void_p(array.ctypes.data)


class PaletteEffect:
    """IPaletteNoiseEffect by slot."""

    def __init__(self):
        self.com = new_effect(IID_IPaletteNoiseEffect)

    def close(self):
        self.com.release()

    def call(self, name, *args):
        slot, types = {
            "Initialize": (3, [U32, I32, I32]),
            "SetSourceFormat": (12, [I32, I32, I32]),
            "SetOutputFormat": (13, [I32, I32, I32]),
            "SetAmplitude": (14, [I32]),
            "SetIndexOffset": (15, [I32]),
            "SetDrift": (16, [I32, I32]),
            "SetScaleShifts": (17, [I32, I32, I32]),
            "SetOctaves": (18, [I32]),
            "SetRect": (19, [ctypes.POINTER(RECT)]),
            "Render": (20, [U32, PTR, I32, PTR, I32]),
            "SetPalette": (21, [U32, PTR]),
            "SetBackground": (22, [PTR, I32, I32, I32]),
            "SetTransparencyMode": (25, [I32]),
            "SetColorKey": (27, [U32]),
            "SetReservedFlag": (29, [I32]),
        }[name]
        _ok(self.com.method(slot, types, *args), name)


class DisplacementEffect:
    """IDisplacementEffect by slot."""

    def __init__(self):
        self.com = new_effect(IID_IDisplacementEffect)

    def close(self):
        self.com.release()

    def call(self, name, *args):
        slot, types = {
            "Initialize": (3, [U32, I32, I32]),
            "SetSourceFormat": (12, [I32, I32, I32]),
            "SetOutputFormat": (13, [I32, I32, I32]),
            "SetAmplitude": (14, [I32, I32]),
            "SetDisplacementOffset": (15, [I32, I32]),
            "SetDrift": (16, [I32, I32, I32, I32]),
            "SetScaleShifts": (17, [I32] * 6),
            "SetOctaves": (18, [I32]),
            "SetRect": (19, [ctypes.POINTER(RECT)]),
            "Render": (20, [U32, PTR, I32, PTR, I32]),
        }[name]
        _ok(self.com.method(slot, types, *args), name)


PALETTE_DEFAULTS = dict(seed=7, type=17, octaves=4, amplitude=8, scale=(3, 3, 3), drift=(0, 2),
                        rect=None, index_offset=0, transparency=0, color_key=0, reserved_flag=0)
DISPLACEMENT_DEFAULTS = dict(seed=7, type=18, octaves=3, amplitude=(6, 6), offset=(0, 0),
                             drift=(1, 0, 0, 1), scale=(5, 5, 4, 5, 5, 4), rect=None)


def palette_frame(settings, frame, indices, palette, background=None):
    """One palette-noise frame of packed arrays; outside a rect, the plain picture."""
    s = dict(PALETTE_DEFAULTS, **settings)
    indices = np.ascontiguousarray(indices, np.uint8)
    palette = np.ascontiguousarray(palette, np.uint32)
    h, w = indices.shape
    out = np.zeros((h, w), np.uint32)
    fx = PaletteEffect()
    try:
        fx.call("Initialize", s["seed"], s["type"], 0)
        fx.call("SetSourceFormat", w, h, 8)
        fx.call("SetOutputFormat", w, h, 32)
        fx.call("SetPalette", 1024, _ptr(palette))
        if background is not None:
            background = np.ascontiguousarray(background, np.uint32)
            fx.call("SetBackground", _ptr(background), background.shape[1], background.shape[0], 32)
        fx.call("SetColorKey", s["color_key"])
        fx.call("SetTransparencyMode", s["transparency"])
        fx.call("SetReservedFlag", s["reserved_flag"])
        if s["rect"] is not None:
            fx.call("SetAmplitude", 0)
            fx.call("Render", 0, _ptr(out), w * 4, _ptr(indices), w)
        fx.call("SetAmplitude", s["amplitude"])
        fx.call("SetIndexOffset", s["index_offset"])
        fx.call("SetDrift", *s["drift"])
        fx.call("SetScaleShifts", *s["scale"])
        fx.call("SetOctaves", s["octaves"])
        if s["rect"] is not None:
            fx.call("SetRect", ctypes.byref(RECT(*s["rect"])))
        fx.call("Render", frame, _ptr(out), w * 4, _ptr(indices), w)
    finally:
        fx.close()
    return out


def displacement_frame(settings, frame, image, shape=None):
    """One displacement frame of a packed image; outside a rect, the unmoved picture."""
    s = dict(DISPLACEMENT_DEFAULTS, **settings)
    image = np.ascontiguousarray(image, np.uint32)
    sh, sw = image.shape
    h, w = shape if shape is not None else image.shape
    out = np.zeros((h, w), np.uint32)
    # One value (or one field's values) stands for both fields, as in the tool.
    both = lambda v, n: tuple(v) * (n // len(v)) if isinstance(v, tuple) else (v,) * n  # noqa: E731
    amplitude, offset = both(s["amplitude"], 2), both(s["offset"], 2)
    drift, scale = both(s["drift"], 4), both(s["scale"], 6)
    fx = DisplacementEffect()
    try:
        fx.call("Initialize", s["seed"], s["type"], 0)
        fx.call("SetSourceFormat", sw, sh, 32)
        fx.call("SetOutputFormat", w, h, 32)
        if s["rect"] is not None:
            fx.call("SetAmplitude", 0, 0)
            fx.call("Render", 0, _ptr(out), w * 4, _ptr(image), sw * 4)
        fx.call("SetAmplitude", *amplitude)
        fx.call("SetDisplacementOffset", *offset)
        fx.call("SetDrift", *drift)
        fx.call("SetScaleShifts", *scale)
        fx.call("SetOctaves", s["octaves"])
        if s["rect"] is not None:
            fx.call("SetRect", ctypes.byref(RECT(*s["rect"])))
        fx.call("Render", frame, _ptr(out), w * 4, _ptr(image), sw * 4)
    finally:
        fx.close()
    return out


def render_c(fx, frame, out, indices_or_image, source_pitch):
    """A bare Render call on a configured effect (for timing the C interface)."""
    fx.call("Render", frame, _ptr(out), out.strides[0], _ptr(indices_or_image), source_pitch)

#!/usr/bin/env python3
"""Writes the seed corpus of the effect harnesses (fuzz/corpus/<harness>/).

Each seed is a readable sequence of operations, encoded the way the harness
decodes its input through FuzzedDataProvider: integers are taken from the end of
the input, most significant byte first, so the encoder writes every value's
bytes in the order they are consumed and reverses the whole input at the end.

    python3 fuzz/make_seeds.py        # rewrites the seed files
"""
import os
import sys

INT_MIN = -(1 << 31)
BOUNDARIES = [
    0, 1, -1, 2, 3, 4, 7, 8, 16, 31, 32, 33, 63, 64, 255, 256, 1023, 1024, 1025,
    0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x10000000, 0x1FFFFFFF, 0x20000000,
    0x3FFFFFFF, 0x40000000, 0x7FFFFFFE, 0x7FFFFFFF, INT_MIN, INT_MIN + 1, -2,
    -4, -32, -0x10000, -0x20000000,
]


class Encoder:
    def __init__(self):
        self.stream = []

    def in_range(self, low, high, value):
        assert low <= value <= high, (low, value, high)
        span, count = high - low, 0
        while count < 8 and (span >> (8 * count)) > 0:
            count += 1
        offset = value - low
        for i in reversed(range(count)):
            self.stream.append((offset >> (8 * i)) & 0xFF)

    def byte(self, value):
        self.in_range(0, 255, value)

    def boolean(self, value):
        self.byte(1 if value else 0)

    def any32(self, value):
        self.in_range(0, 0xFFFFFFFF, value & 0xFFFFFFFF)

    def pick(self, values, value):
        self.in_range(0, len(values) - 1, values.index(value))

    def int(self, low, high, value):
        """Decoder::Int: a value of [low, high], else a boundary, else any."""
        if low <= value <= high:
            self.byte(0)
            self.in_range(low, high, value)
        else:
            self.far(value)

    def near(self, base, low, high, value):
        if low <= value - base <= high:
            self.byte(0)
            self.in_range(low, high, value - base)
        else:
            self.far(value)

    def far(self, value):
        """A boundary value or any 32-bit value."""
        if value in BOUNDARIES:
            self.byte(160)
            self.pick(BOUNDARIES, value)
        else:
            self.byte(208)
            self.in_range(INT_MIN, 0x7FFFFFFF, value)

    def data(self):
        return bytes(reversed(self.stream))


TYPES = [1, 2, 17, 18, 0, 3, 16, 19, -1, 5]


KERNELS = ["plain", "mmx", "sse2", "avx2"]


class Effect:
    """Operations common to both harnesses, with the state the decoder reads."""

    def __init__(self, kernel="plain", plans=True):
        self.e = Encoder()
        self.e.byte(KERNELS.index(kernel) | (0 if plans else 4))
        self.out_w = self.out_h = self.src_w = 0

    def op(self, slot):
        self.e.in_range(0, self.ops - 1, slot)
        return self.e

    def initialize(self, seed, kind, packed, reserved=0):
        e = self.op(3)
        e.any32(seed)
        if kind in TYPES:
            e.byte(0)
            e.pick(TYPES, kind)
        else:
            e.byte(192)
            e.int(-2, 40, kind)
        e.int(0, 3, reserved)
        e.boolean(packed)

    def get(self, slot, mask=0xFF):
        self.op(slot).byte(mask)

    def set_rect(self, l, t, r, b):
        e = self.op(19)
        e.byte(0)
        w1, h1 = self.out_w + 1, self.out_h + 1
        for v, hi in ((l, w1), (r, w1), (t, h1), (b, h1)):
            e.int(-1, hi, v)
        e.byte(255)  # as given, not sorted

    def fail_in_next_call(self, n=1):
        """The n-th allocation of the operation that follows fails."""
        self.op(self.fail_op)
        self.e.in_range(1, 3, n)


class Palette(Effect):
    ops = 32  # the last sets a large output format
    fail_op = 30
    SOURCE_DEPTHS = [8, 16, 8, 16, 32, 24, 0, -8, 9]
    OUTPUT_DEPTHS = [32, 32, 32, 32, 8, 16, 24, 0, -32, 33]
    BACKGROUND_DEPTHS = [32, 32, 32, 8, 24, 0, -32]
    SIZES = [1024, 1024, 1024, 0, 1023, 1025, 4, 4096]
    KEYS = [0x800000, 0x800001, 0x800002, 0x11800000, 0]

    def _depth(self, table, d):
        self.e.byte(0)
        self.e.pick(table, d)

    def set_source_format(self, w, h, d):
        e = self.op(12)
        e.int(0, 64, w)
        e.int(0, 64, h)
        self._depth(self.SOURCE_DEPTHS, d)
        if d in (8, 16) and w >= 0 and h >= 0:
            self.src_w = w

    def set_output_format(self, w, h, d):
        e = self.op(13)
        e.int(0, 64, w)
        e.int(0, 48, h)
        self._depth(self.OUTPUT_DEPTHS, d)
        if d == 32 and 0 <= w <= 1 << 20 and h >= 0:
            self.out_w, self.out_h = w, h  # unless the row allocation fails

    def set_large_output_format(self, w, h, d=32):
        e = self.op(31)
        e.in_range(1024, 8192, w)
        e.in_range(1, 512, h)
        self._depth(self.OUTPUT_DEPTHS, d)
        if d == 32:
            self.out_w, self.out_h = w, h

    def set_amplitude(self, a):
        self.op(14).int(-2, 34, a)

    def set_index_offset(self, v):
        self.op(15).int(-300, 300, v)

    def set_drift(self, x, y):
        e = self.op(16)
        e.int(-1000, 1000, x)
        e.int(-1000, 1000, y)

    def set_scale_shifts(self, x, y, t):
        e = self.op(17)
        for v in (x, y, t):
            e.int(-1, 40, v)

    def set_octaves(self, n):
        self.op(18).int(-1, 70, n)

    def render(self, frame, dp, sp, destination=True, source=True, sp_from_source=False):
        e = self.op(20)
        e.any32(frame)
        e.byte(0 if destination else 255)
        e.near(4 * self.out_w, -5, 12, dp)
        e.byte(0 if source else 255)
        e.boolean(not sp_from_source)  # true: near the output width
        e.near(self.src_w if sp_from_source else self.out_w, -3, 8, sp)

    def set_palette(self, size, with_bytes=True):
        e = self.op(21)
        if size in self.SIZES:
            e.byte(0)
            e.pick(self.SIZES, size)
        elif size <= 1100:
            e.byte(160)
            e.in_range(0, 1100, size)
        else:
            e.byte(224)
            e.int(0, 1 << 20, size - (1 << 32) if size >= 1 << 31 else size)
        e.byte(0 if with_bytes else 255)

    def set_background(self, w, h, d=32, with_pixels=True):
        e = self.op(22)
        e.int(0, 64, w)
        e.int(0, 48, h)
        self._depth(self.BACKGROUND_DEPTHS, d)
        e.byte(0 if with_pixels else 255)

    def get_background(self):
        self.op(23).byte(0)

    def set_transparency_mode(self, mode):
        self.op(25).int(-1, 2, mode)

    def set_color_key(self, key):
        e = self.op(27)
        if key in self.KEYS:
            e.byte(0)
            e.pick(self.KEYS, key)
        else:
            e.byte(192)
            e.any32(key)

    def set_reserved_flag(self, flag):
        self.op(29).int(-1, 2, flag)


class Displacement(Effect):
    ops = 23  # the last sets a large source or output format
    fail_op = 21
    DEPTHS = [32, 32, 32, 32, 8, 16, 24, 0, -32, 33]

    def __init__(self, kernel="plain", plans=True):
        super().__init__(kernel, plans)
        self.src_h = 0

    def _format(self, slot, w, h, d):
        e = self.op(slot)
        e.int(0, 64, w)
        e.int(0, 48, h)
        e.byte(0)
        e.pick(self.DEPTHS, d)
        return d == 32 and w >= 0 and h >= 0

    def set_source_format(self, w, h, d=32):
        if self._format(12, w, h, d):
            self.src_w, self.src_h = w, h

    def set_output_format(self, w, h, d=32):
        if self._format(13, w, h, d):
            self.out_w, self.out_h = w, h

    def set_large_format(self, output, w, h, d=32):
        e = self.op(22)
        e.byte(1 if output else 0)
        e.in_range(1024, 8192, w)
        e.in_range(1, 512, h)
        e.byte(0)
        e.pick(self.DEPTHS, d)
        if d == 32 and output:
            self.out_w, self.out_h = w, h
        elif d == 32:
            self.src_w, self.src_h = w, h

    def set_amplitude(self, u, v):
        e = self.op(14)
        e.int(-2, 34, u)
        e.int(-2, 34, v)

    def set_displacement_offset(self, u, v):
        e = self.op(15)
        e.int(-100, 100, u)
        e.int(-100, 100, v)

    def set_drift(self, *d):
        e = self.op(16)
        for v in d:
            e.int(-1000, 1000, v)

    def set_scale_shifts(self, *s):
        e = self.op(17)
        for v in s:
            e.int(-1, 40, v)

    def set_octaves(self, n):
        self.op(18).int(-1, 70, n)

    def render(self, frame, dp, sp, destination=True, source=True):
        e = self.op(20)
        e.any32(frame)
        e.byte(0 if destination else 255)
        e.byte(0 if dp < 0 else 255)
        e.near(4 * self.out_w, -5, 12, abs(dp))
        e.byte(0 if source else 255)
        e.byte(0 if sp < 0 else 255)
        e.near(4 * self.src_w, -5, 12, abs(sp))


def palette_seeds():
    seeds = {}

    p = Palette(kernel="plain")
    p.initialize(0x1234, 17, packed=False)
    p.set_source_format(16, 8, 8)
    p.set_output_format(16, 8, 32)
    p.set_palette(1024)
    p.set_amplitude(8)
    p.set_scale_shifts(2, 2, 3)
    p.set_octaves(3)
    p.set_index_offset(-20)
    p.set_drift(3, -2)
    p.render(5, 64, 16)
    p.render(6, 68, 17)
    p.get(11)
    seeds["noise_scalar"] = p

    # A frame of 1.25 MiB, two octaves in four rows of it, on the packed path.
    p = Palette(kernel="sse2")
    p.initialize(0x51, 17, packed=True)
    p.set_source_format(64, 64, 8)
    p.set_large_output_format(8192, 40, 32)
    p.set_palette(1024)
    p.set_amplitude(9)
    p.set_scale_shifts(3, 2, 2)
    p.set_octaves(2)
    p.set_rect(100, 30, 8100, 34)
    p.render(77, 32768, 8192)
    seeds["large_frame"] = p

    p = Palette(kernel="avx2")
    p.initialize(99, 18, packed=True)
    p.set_source_format(12, 6, 8)
    p.set_output_format(12, 6, 32)
    p.set_palette(1024)
    p.set_background(12, 6)
    p.set_color_key(0x800001)
    p.set_transparency_mode(1)
    p.set_amplitude(20)
    p.set_octaves(5)
    p.set_rect(2, 1, 10, 5)
    p.render(70000, 48, 12)
    p.set_amplitude(0)
    p.render(1, 48, 12)
    p.render(2, 48, 12, source=False)
    p.get_background()
    seeds["keyed_packed"] = p

    p = Palette(kernel="plain")
    p.initialize(7, 1, packed=True)
    p.set_output_format(9, 4, 32)
    p.set_palette(1024)
    p.render(0, 39, 9)
    p.render(0, 36, 9, source=False)
    p.set_amplitude(32)
    p.render(3, 36, 9)
    p.set_transparency_mode(1)
    p.render(3, 36, 9)
    seeds["plain_and_type1"] = p

    p = Palette(kernel="plain")
    p.render(0, 0, 0)
    p.set_output_format(-1, 4, 32)
    p.set_output_format(8, 4, 24)
    p.set_output_format(8, 4, 32)
    p.initialize(1, 5, packed=False)
    p.set_octaves(0)
    p.set_rect(-1, 0, 4, 4)
    p.set_rect(0, 0, 9, 4)
    p.set_palette(5, with_bytes=False)
    p.fail_in_next_call()
    p.set_palette(1024)
    p.set_background(-1, 3)
    p.set_background(0x20000000, 1)
    p.set_amplitude(33)
    p.set_transparency_mode(2)
    p.set_reserved_flag(2)
    p.render(0, 31, 8)
    seeds["refusals"] = p

    p = Palette(kernel="sse2", plans=False)
    p.set_output_format(20, 5, 32)
    p.initialize(3, 17, packed=True)
    p.set_palette(1024)
    p.set_amplitude(4)
    p.set_transparency_mode(1)
    p.render(9, 80, 20)
    p.set_background(20, 5)
    p.set_output_format(20, 5, 32)
    p.fail_in_next_call()
    p.set_output_format(30, 5, 32)
    p.set_output_format(10, 3, 32)
    p.render(9, 40, 10)
    seeds["reconfigure"] = p

    # Copies of 2 GiB and more: a failed allocation, never an exception.
    p = Palette(kernel="plain")
    p.set_palette(1024)
    p.set_palette(0x80000000)
    p.set_palette(0x7FFFFFFC)
    p.set_background(3, 2)
    p.set_background(0x4000, 0x8001)
    p.get_background()
    seeds["array_limit"] = p
    return seeds


def displacement_seeds():
    seeds = {}

    d = Displacement(kernel="plain")
    d.initialize(0xBEEF, 18, packed=False)
    d.set_source_format(16, 12)
    d.set_output_format(16, 12)
    d.set_amplitude(6, 6)
    d.set_scale_shifts(3, 3, 3, 3, 3, 3)
    d.set_octaves(4)
    d.render(10, 64, 64)
    d.get(11)
    seeds["basic_scalar"] = d

    # A bottom-up frame of 1.25 MiB from a wide source, one octave in four rows of it.
    d = Displacement(kernel="avx2")
    d.initialize(0x77, 18, packed=True)
    d.set_large_format(False, 2048, 40)
    d.set_large_format(True, 8192, 40)
    d.set_amplitude(7, 6)
    d.set_scale_shifts(4, 4, 2, 5, 3, 2)
    d.set_octaves(1)
    d.set_rect(50, 33, 8050, 37)
    d.render(31, -32768, 8192)
    seeds["large_frame"] = d

    d = Displacement(kernel="avx2")
    d.initialize(5, 17, packed=True)
    d.set_source_format(10, 7)
    d.set_output_format(14, 9)
    d.set_amplitude(0, 9)
    d.set_rect(3, 2, 12, 8)
    d.render(123, -56, -40)
    d.set_amplitude(9, 32)
    d.render(124, 56, -44)
    seeds["bottom_up_packed"] = d

    d = Displacement(kernel="plain")
    d.initialize(77, 2, packed=True)
    d.set_source_format(8, 8)
    d.set_output_format(12, 6)
    d.set_amplitude(12, 12)
    d.set_displacement_offset(-50, 70)
    d.set_drift(5, -3, 7, 1)
    d.set_scale_shifts(1, 33, 2, 40, 0, 5)
    d.render(65535, 60, 44)
    d.render(65536, 50, 32)
    seeds["padded_offsets"] = d

    d = Displacement(kernel="plain")
    d.render(0, 0, 0)
    d.set_output_format(6, 4)
    d.render(0, 24, 0)
    d.set_source_format(-1, 4)
    d.set_source_format(6, 4, 24)
    d.set_source_format(6, 4)
    d.render(0, 24, 24, destination=False)
    d.fail_in_next_call()
    d.set_output_format(8, 4)
    d.render(0, 32, 24)
    d.set_output_format(8, 4)
    d.render(0, 32, 24)
    d.set_amplitude(33, 5)
    d.set_scale_shifts(1, 2, 3, 4, -1, 6)
    seeds["refusals"] = d

    d = Displacement(kernel="sse2", plans=False)
    d.set_octaves(3)
    d.initialize(1, 1, packed=False)
    d.set_octaves(2)
    d.get(10)
    d.set_source_format(5, 5)
    d.set_output_format(5, 5)
    d.render(1, 20, 0)
    d.initialize(1, 18, packed=True)
    d.set_octaves(64)
    d.set_output_format(5, 5)
    d.render(2, 20, 20)
    seeds["octaves"] = d

    # Row buffers of 2 GiB and more: no rows, never an exception.
    d = Displacement(kernel="plain")
    d.initialize(1, 18, packed=False)
    d.set_source_format(4, 4)
    d.set_output_format(903666688, 24)
    d.render(0, 16, 16)
    d.set_output_format(0x1FFFFFFF, 1)
    d.set_output_format(4, 4)
    d.set_amplitude(0, 0)
    d.render(0, 16, 16)
    seeds["array_limit"] = d
    return seeds


IDS = ["IID_IUnknown", "IID_IClassFactory", "IID_IPaletteNoiseEffect",
       "IID_IDisplacementEffect", "CLSID_GlintEffects"]


class Server:
    """The server harness: references are kept in order, 'F' (a factory) or 'H'
    (the host or one of its effect objects), as the harness keeps them."""

    def __init__(self):
        self.e = Encoder()
        self.refs = []

    def op(self, code):
        self.e.in_range(0, 11, code)

    def id(self, name, off_by_one_at=None):
        if off_by_one_at is None:
            self.e.byte(0)
            self.e.in_range(0, 4, IDS.index(name))
        else:
            self.e.byte(200)
            self.e.in_range(0, 4, IDS.index(name))
            self.e.in_range(0, 15, off_by_one_at)
            self.e.byte(1)

    def out(self, given):
        self.e.byte(0 if given else 255)

    def pick(self, kind, nth):
        """The nth held reference of that kind; returns its position."""
        positions = [i for i, k in enumerate(self.refs) if k == kind]
        self.e.in_range(0, len(positions) - 1, nth)
        return positions[nth]

    def get_class_object(self, clsid, iid, out=True, ok=True):
        self.op(0)
        self.id(clsid)
        self.id(iid)
        self.out(out)
        if ok:
            self.refs.append("F")

    def factory_query(self, nth, iid, ok=True):
        self.op(1)
        self.pick("F", nth)
        self.id(iid)
        self.out(True)
        if ok:
            self.refs.append("F")

    def add_ref(self, kind, nth):
        self.op(2 if kind == "F" else 7)
        self.pick(kind, nth)
        self.refs.append(kind)

    def release(self, kind, nth):
        self.op(3 if kind == "F" else 8)
        del self.refs[self.pick(kind, nth)]

    def create_instance(self, nth, iid, outer=False, out=True, ok=True):
        self.op(4)
        self.pick("F", nth)
        self.e.byte(224 if outer else 0)
        self.id(iid)
        self.out(out)
        if ok:
            self.refs.append("H")

    def lock_server(self, nth, lock):
        self.op(5)
        self.pick("F", nth)
        self.e.boolean(lock)

    def query(self, nth, iid, out=True, ok=True, off_by_one_at=None):
        self.op(6)
        self.pick("H", nth)
        self.id(iid, off_by_one_at)
        self.out(out)
        if ok:
            self.refs.append("H")

    def use(self, nth, a, b):
        self.op(9)
        self.pick("H", nth)
        self.e.in_range(0, 32, a)
        self.e.in_range(0, 32, b)

    def can_unload_now(self):
        self.op(10)

    def fail_in_next_call(self, n):
        self.op(11)
        self.e.in_range(1, 3, n)


def server_seeds():
    seeds = {}

    s = Server()
    s.get_class_object("CLSID_GlintEffects", "IID_IClassFactory")
    s.create_instance(0, "IID_IPaletteNoiseEffect")
    s.release("F", 0)
    s.use(0, 5, 0)
    s.use(0, 9, 0)
    s.release("H", 0)
    s.can_unload_now()
    seeds["typical"] = s

    s = Server()
    s.get_class_object("CLSID_GlintEffects", "IID_IUnknown")
    s.factory_query(0, "IID_IClassFactory")
    s.create_instance(1, "IID_IUnknown")
    s.query(0, "IID_IDisplacementEffect")
    s.query(1, "IID_IUnknown")
    s.query(1, "IID_IDisplacementEffect")
    s.use(1, 3, 4)
    s.use(3, 1, 2)
    s.add_ref("H", 1)
    s.lock_server(0, True)
    s.release("F", 0)
    s.release("F", 0)
    s.can_unload_now()
    s.release("H", 0)
    s.release("H", 3)
    s.can_unload_now()
    seeds["host_and_effects"] = s

    s = Server()
    s.fail_in_next_call(1)
    s.get_class_object("CLSID_GlintEffects", "IID_IClassFactory", ok=False)
    s.get_class_object("IID_IUnknown", "IID_IClassFactory", ok=False)
    s.get_class_object("CLSID_GlintEffects", "IID_IPaletteNoiseEffect", ok=False)
    s.get_class_object("CLSID_GlintEffects", "IID_IClassFactory", out=False, ok=False)
    s.get_class_object("CLSID_GlintEffects", "IID_IClassFactory")
    s.fail_in_next_call(1)
    s.create_instance(0, "IID_IUnknown", ok=False)
    s.fail_in_next_call(2)
    s.create_instance(0, "IID_IPaletteNoiseEffect", ok=False)
    s.fail_in_next_call(3)
    s.create_instance(0, "IID_IDisplacementEffect", ok=False)
    s.create_instance(0, "IID_IClassFactory", ok=False)
    s.create_instance(0, "IID_IUnknown", outer=True, ok=False)
    s.create_instance(0, "IID_IUnknown", out=False, ok=False)
    s.create_instance(0, "IID_IUnknown")
    s.fail_in_next_call(2)
    s.query(0, "IID_IPaletteNoiseEffect", ok=False)
    s.query(0, "IID_IPaletteNoiseEffect", ok=False, off_by_one_at=15)
    s.query(0, "IID_IUnknown", out=False, ok=False)
    s.lock_server(0, False)
    s.can_unload_now()
    seeds["refusals"] = s
    return seeds


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    for harness, seeds in (("palette_fuzzer", palette_seeds()),
                           ("displacement_fuzzer", displacement_seeds()),
                           ("server_fuzzer", server_seeds())):
        folder = os.path.join(root, harness)
        os.makedirs(folder, exist_ok=True)
        for name, effect in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(effect.e.data())
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Bad input raises TypeError or ValueError in the tool's words, and writes nothing."""

import numpy as np
import pytest

import glintfx

GUARD = 0xDEADBEEF

SETTING_REFUSALS = [
    # (effect, setting, value, exception, message)
    ("PaletteNoise", "amplitude", 33, ValueError, "amplitude: 33 is out of range 0..32"),
    ("PaletteNoise", "amplitude", -1, ValueError, "amplitude: -1 is out of range 0..32"),
    ("PaletteNoise", "amplitude", 2.5, TypeError, "amplitude: expected an integer, got float"),
    ("PaletteNoise", "amplitude", (8,), TypeError, "amplitude: expected an integer, got tuple"),
    ("PaletteNoise", "seed", -1, ValueError, "seed: -1 is out of range 0..4294967295"),
    ("PaletteNoise", "seed", 2**32, ValueError, "seed: 4294967296 is out of range 0..4294967295"),
    ("PaletteNoise", "seed", 10**30, ValueError, "seed: 1000000000000000000000000000000 is too large (range 0..4294967295)"),
    ("PaletteNoise", "seed", "7", TypeError, "seed: expected an integer, got str"),
    ("PaletteNoise", "seed", True, TypeError, "seed: expected an integer, got bool"),
    ("PaletteNoise", "type", 3, ValueError, "type: 3 is not an effect type (1, 2, 17 or 18)"),
    ("PaletteNoise", "type", 19, ValueError, "type: 19 is out of range 1..18"),
    ("PaletteNoise", "octaves", 0, ValueError, "octaves: 0 is out of range"),
    ("PaletteNoise", "scale", (1, 2), ValueError, "scale: expected 3 values, got (1, 2)"),
    ("PaletteNoise", "scale", (1, 2, -1), ValueError, "scale: -1 is out of range 0..2147483647"),
    ("PaletteNoise", "scale", 3, TypeError, "scale: expected a tuple of integers, got int"),
    ("PaletteNoise", "drift", (2**31, 0), ValueError, "drift: 2147483648 is out of range -2147483648..2147483647"),
    ("PaletteNoise", "drift", (1, 2.0), TypeError, "drift: expected an integer, got float"),
    ("PaletteNoise", "rect", (5, 0, 2, 4), ValueError, "rect: 5,0,2,4 has left above right or top above bottom"),
    ("PaletteNoise", "rect", (0, 0, 4), ValueError, "rect: expected 4 values, got (0, 0, 4)"),
    ("PaletteNoise", "rect", (-1, 0, 4, 4), ValueError, "rect: -1 is out of range"),
    ("PaletteNoise", "index_offset", 2**31, ValueError, "index_offset: 2147483648 is out of range"),
    ("PaletteNoise", "transparency", 2, ValueError, "transparency: 2 is out of range 0..1"),
    ("PaletteNoise", "color_key", 0x1000000, ValueError, "color_key: 16777216 is out of range 0x000000..0xFFFFFF (the key is an RGB colour)"),
    ("PaletteNoise", "reserved_flag", 2, ValueError, "reserved_flag: 2 is out of range 0..1"),
    ("PaletteNoise", "seed", None, TypeError, "seed: expected an integer, got None"),
    ("PaletteNoise", "scale", (), ValueError, "scale: expected 3 values, got ()"),
    ("PaletteNoise", "octaves", 2**31, ValueError, "octaves: 2147483648 is out of range 1..2147483647"),
    ("Displacement", "amplitude", (6, 33), ValueError, "amplitude: 33 is out of range 0..32"),
    ("Displacement", "amplitude", (1, 2, 3), ValueError, "amplitude: expected 1 or 2 values, got (1, 2, 3)"),
    ("Displacement", "drift", (1, 2, 3), ValueError, "drift: expected 2 or 4 values, got (1, 2, 3)"),
    ("Displacement", "scale", (1, 2, 3, 4), ValueError, "scale: expected 3 or 6 values, got (1, 2, 3, 4)"),
    ("Displacement", "offset", (0, -2**31 - 1), ValueError, "offset: -2147483649 is out of range"),
    ("Displacement", "type", 0, ValueError, "type: 0 is out of range 1..18"),
]


@pytest.mark.parametrize("effect,name,value,error,message", SETTING_REFUSALS,
                         ids=[f"{c[0]}.{c[1]}={c[2]!r}" for c in SETTING_REFUSALS])
def test_setting_refusals(effect, name, value, error, message):
    cls = getattr(glintfx, effect)
    with pytest.raises(error) as raised:
        cls(**{name: value})
    assert str(raised.value).startswith(message)
    fx = cls()
    before = getattr(fx, name)
    with pytest.raises(error) as raised:
        setattr(fx, name, value)
    assert str(raised.value).startswith(message)
    assert getattr(fx, name) == before


def _palette_args(indices, palette, background):
    return dict(frame=3, indices=indices, palette=palette, background=None)


def render_refusals(indices, palette, background, image):
    h, w = indices.shape
    out = lambda: np.full((h, w), GUARD, np.uint32)  # noqa: E731
    P, D = glintfx.PaletteNoise, glintfx.Displacement
    return [
        # (make the effect, render arguments, exception, message)
        (P, dict(frame=-1), ValueError, "frame: -1 is out of range 0..4294967295"),
        (P, dict(frame=2**32), ValueError, "frame: 4294967296 is out of range 0..4294967295"),
        (P, dict(frame=1.0), TypeError, "frame: expected an integer, got float"),
        (P, dict(indices=indices.tolist()), TypeError, "indices: expected a uint8 array of shape (height, width), got list"),
        (P, dict(indices=indices.astype(np.int16)), TypeError, "indices: expected a uint8 array of shape (height, width), got dtype int16"),
        (P, dict(indices=indices[None]), ValueError, f"indices: expected a uint8 array of shape (height, width), got shape (1, {h}, {w})"),
        (P, dict(indices=np.asfortranarray(indices)), ValueError, "indices: the pixels of a row must be contiguous in memory"),
        (P, dict(indices=indices[:, ::2]), ValueError, "indices: the pixels of a row must be contiguous in memory"),
        (P, dict(palette=palette[:16]), ValueError, "palette: 16 colours; the effect looks up 256"),
        (P, dict(palette=palette.astype(np.int64)), TypeError, "palette: expected 256 uint32 colours"),
        (P, dict(palette=palette.byteswap().view(">u4")), TypeError, "palette: expected 256 uint32 colours"),
        (P, dict(palette=palette.view(np.uint8).reshape(256, 4)[:, :3]), ValueError, "palette: expected 256 uint32 colours 0xAARRGGBB or a uint8 array of shape (256, 4), got shape (256, 3)"),
        (P, dict(palette=palette.view(np.uint8).reshape(256, 4)[:100]), ValueError, "palette: 100 colours; the effect looks up 256"),
        (P, dict(palette=list(range(256))), TypeError, "palette: expected"),
        (lambda: P(transparency=1), dict(), ValueError, "transparency: 1 shows a background through the colour key"),
        (lambda: P(transparency=1), dict(background=background[:-1]), ValueError, f"background: the background ({w}x{h - 1}) is smaller than the {w}x{h} frame"),
        (P, dict(background=background.astype(np.int32)), TypeError, "background: expected a uint32 array"),
        (lambda: P(rect=(0, 0, w + 1, 5)), dict(), ValueError, f"rect: 0,0,{w + 1},5 does not fit in the {w}x{h} frame"),
        (lambda: _with(P(), type=1), dict(), ValueError, "octaves: effect type 1 allows one octave only (types 17 and 18 allow more)"),
        (lambda: P(type=2, transparency=1), dict(background=background), ValueError, "type 2 with transparency 1 renders only at amplitude 0"),
        (P, dict(out=out().astype(np.int32)), TypeError, "out: expected a uint32 array"),
        (P, dict(out=out()[:-1]), ValueError, f"out: expected shape ({h}, {w}) like indices, got ({h - 1}, {w})"),
        (P, dict(out=np.asfortranarray(out())), ValueError, "out: the pixels of a row must be contiguous in memory"),
        (P, dict(out=_read_only(out())), ValueError, "out: the array is read-only"),
        (D, dict(image=image.astype(np.int64)), TypeError, "image: expected a uint32 array of shape (height, width), got dtype int64"),
        (D, dict(image=image[:, ::-1]), ValueError, "image: the pixels of a row must be contiguous in memory"),
        (D, dict(image=image[:0]), ValueError, f"image: an empty image (0, {w}) has no pixels to move"),
        (D, dict(image=image.ravel()), ValueError, "image: expected a uint32 array of shape (height, width), got shape"),
        (lambda: D(rect=(0, 0, 5, h + 1)), dict(), ValueError, f"rect: 0,0,5,{h + 1} does not fit in the {w}x{h} frame"),
        (lambda: _with(D(), type=2), dict(), ValueError, "octaves: effect type 2 allows one octave only"),
        (D, dict(out=_read_only(out())), ValueError, "out: the array is read-only"),
        (D, dict(out=out()[:, ::2]), ValueError, "out: the pixels of a row must be contiguous in memory"),
    ]


def _with(fx, **settings):
    for name, value in settings.items():
        setattr(fx, name, value)
    return fx


def _read_only(array):
    array.flags.writeable = False
    return array


def test_render_refusals(indices, palette, background, image):
    for make, override, error, message in render_refusals(indices, palette, background, image):
        fx = make()
        if isinstance(fx, glintfx.PaletteNoise):
            args = dict(frame=3, indices=indices, palette=palette, background=None,
                        out=np.full(indices.shape, GUARD, np.uint32))
        else:
            args = dict(frame=3, image=image, out=np.full(image.shape, GUARD, np.uint32))
        args.update(override)
        with pytest.raises(error) as raised:
            fx.render(**args)
        assert str(raised.value).startswith(message), (message, str(raised.value))
        out = args["out"]
        if isinstance(out, np.ndarray) and out.dtype == np.uint32:
            assert (out == GUARD).all(), f"{message}: out was written"


def test_frames_refusals(indices, palette):
    fx = glintfx.PaletteNoise()
    for start, count, error, message in [
        (-1, 1, ValueError, "start: -1 is out of range 0..4294967295"),
        (2**32 - 2, 3, ValueError, "start: frames 4294967294 .. 4294967296 pass the last frame counter 4294967295"),
        (0, -1, ValueError, "count: -1 is negative"),
        (0.0, 1, TypeError, "start: expected an integer, got float"),
    ]:
        with pytest.raises(error, match="^" + message.replace("(", r"\(").replace(")", r"\)").replace(".", r"\.")):
            next(fx.frames(start, count, indices, palette))
    assert len(list(fx.frames(2**32 - 2, 2, indices, palette))) == 2
    assert list(fx.frames(5, 0, indices, palette)) == []


def test_unknown_keyword():
    with pytest.raises(TypeError):
        glintfx.PaletteNoise(offset=3)
    with pytest.raises(TypeError):
        glintfx.Displacement(index_offset=3)

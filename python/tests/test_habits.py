"""What NumPy and Pillow users expect: typos and unknown keywords refused with
the nearest name, tuple counts in Python's words, RGBA arrays and PIL Images in
and out, and an out that overlaps an input giving the frame of the inputs as
they were."""

import sys

import numpy as np
import pytest

import glintfx

# ---- names


@pytest.mark.parametrize("cls,typo,nearest", [
    (glintfx.PaletteNoise, "amplitde", "amplitude"),
    (glintfx.PaletteNoise, "indexoffset", "index_offset"),
    (glintfx.Displacement, "ofset", "offset"),
    (glintfx.Displacement, "octave", "octaves"),
])
def test_attribute_typos_raise_naming_the_nearest_setting(cls, typo, nearest):
    fx = cls()
    before = repr(fx)
    with pytest.raises(AttributeError, match=f"has no setting '{typo}'; did you mean '{nearest}'") as raised:
        setattr(fx, typo, 3)
    assert raised.value.name == typo
    with pytest.raises(AttributeError, match=f"did you mean '{nearest}'"):
        getattr(fx, typo)
    assert repr(fx) == before
    assert not hasattr(fx, "__dict__")
    # A name like no setting lists them all.
    with pytest.raises(AttributeError, match=r"has no setting 'zzzz' \(its settings: seed, type, octaves"):
        fx.zzzz = 1


@pytest.mark.parametrize("cls,call,message", [
    (glintfx.PaletteNoise, dict(foo=1), "PaletteNoise() got an unexpected keyword argument 'foo' (it takes seed, type, octaves, amplitude, scale, drift, rect, index_offset, transparency, color_key, reserved_flag)"),
    (glintfx.PaletteNoise, dict(amplitud=1), "PaletteNoise() got an unexpected keyword argument 'amplitud'; did you mean 'amplitude'? (it takes seed, type, octaves, amplitude, scale, drift, rect, index_offset, transparency, color_key, reserved_flag)"),
    (glintfx.Displacement, dict(scales=(1, 2, 3)), "Displacement() got an unexpected keyword argument 'scales'; did you mean 'scale'? (it takes seed, type, octaves, amplitude, offset, drift, scale, rect)"),
])
def test_unknown_keywords_raise_type_error_naming_them(cls, call, message):
    with pytest.raises(TypeError) as raised:
        cls(**call)
    assert str(raised.value) == message


def test_too_many_and_repeated_arguments():
    with pytest.raises(TypeError, match=r"takes at most 8 settings \(seed, type, octaves, amplitude, offset, drift, scale, rect\), got 9"):
        glintfx.Displacement(*range(9))
    with pytest.raises(TypeError, match="multiple values for setting 'seed'"):
        glintfx.PaletteNoise(5, seed=6)
    assert glintfx.PaletteNoise(5, 17, amplitude=3).amplitude == 3


@pytest.mark.parametrize("cls,name,value,message", [
    (glintfx.PaletteNoise, "scale", (3, 3), "scale: expected 3 values, got (3, 3)"),
    (glintfx.PaletteNoise, "scale", [1, 2, 3, 4], "scale: expected 3 values, got [1, 2, 3, 4]"),
    (glintfx.PaletteNoise, "drift", (1,), "drift: expected 2 values, got (1,)"),
    (glintfx.Displacement, "scale", (1, 2), "scale: expected 3 or 6 values, got (1, 2)"),
    (glintfx.Displacement, "amplitude", (), "amplitude: expected 1 or 2 values, got ()"),
])
def test_tuple_counts_in_python_words(cls, name, value, message):
    for attempt in (lambda: cls(**{name: value}), lambda: setattr(cls(), name, value)):
        with pytest.raises(ValueError) as raised:
            attempt()
        assert str(raised.value) == message
    # Tuples and lists of the right length are taken.
    fx = cls()
    setattr(fx, name, list(getattr(fx, name)))


# ---- RGBA and Pillow


def test_rgba_in_and_out_equal_to_rgba_of_the_uint32_path(image, indices, palette, background):
    rgba = glintfx.to_rgba(image)
    fx = glintfx.Displacement(amplitude=(5, 7), rect=(3, 4, 50, 40))
    want = glintfx.to_rgba(fx.render(9, image))
    got = fx.render(9, rgba)
    assert got.dtype == np.uint8 and got.shape == image.shape + (4,)
    assert np.array_equal(got, want)
    # Into an RGBA out: the rectangle only, the rest of out kept.
    out = np.full(image.shape + (4,), 17, np.uint8)
    assert fx.render(9, rgba, out=out) is out
    plain = np.full(image.shape, glintfx.from_rgba(out)[0, 0], np.uint32)
    assert np.array_equal(out, glintfx.to_rgba(fx.render(9, image, out=plain)))
    # An RGB picture is an opaque RGBA one.
    assert np.array_equal(fx.render(9, rgba[..., :3]), fx.render(9, glintfx.to_rgba(image | 0xFF000000)))

    p = glintfx.PaletteNoise(transparency=1, color_key=0x123456)
    want = p.render(4, indices, palette, background)
    out = np.zeros(indices.shape + (4,), np.uint8)
    assert p.render(4, indices, palette, glintfx.to_rgba(background), out=out) is out
    assert np.array_equal(out, glintfx.to_rgba(want))
    with pytest.raises(ValueError, match="out: the array is read-only"):
        out.flags.writeable = False
        p.render(4, indices, palette, background, out=out)


def test_pil_images_in_and_the_rgba_helper(image, indices, palette):
    Image = pytest.importorskip("PIL.Image")
    fx = glintfx.Displacement()
    picture = Image.fromarray(glintfx.to_rgba(image), "RGBA")
    frame = fx.render(3, image)
    assert np.array_equal(fx.render(3, picture), glintfx.to_rgba(frame))
    # A palette picture's indices are its pixels.
    p = glintfx.PaletteNoise()
    assert np.array_equal(p.render(3, Image.fromarray(indices, "P"), palette), p.render(3, indices, palette))

    shown = glintfx.to_image(frame)
    assert shown.mode == "RGBA" and shown.size == (image.shape[1], image.shape[0])
    assert np.array_equal(np.asarray(shown), glintfx.to_rgba(frame))
    assert np.array_equal(np.asarray(glintfx.to_image(glintfx.to_rgba(frame))), glintfx.to_rgba(frame))


def test_to_image_without_pillow_says_so(monkeypatch, image):
    monkeypatch.setitem(sys.modules, "PIL", None)
    with pytest.raises(ImportError, match="to_image: Pillow is not installed"):
        glintfx.to_image(image)


# ---- out overlapping an input


def overlap_cases(image, indices, palette, background):
    """(name, effect, settings, a maker of the render arguments with out
    overlapping an input and of the same arguments without overlap)."""
    h, w = image.shape

    def same_array():
        a = image.copy()
        return dict(frame=5, image=a, out=a), dict(frame=5, image=image.copy(), out=image.copy())

    def shifted_by_a_row():
        buf = np.zeros((h + 1, w), np.uint32)
        buf[:-1] = image
        return dict(frame=5, image=buf[:-1], out=buf[1:]), dict(frame=5, image=image.copy(), out=np.zeros((h, w), np.uint32))

    def bottom_up_view():
        a = image.copy()
        return dict(frame=5, image=a, out=a[::-1]), dict(frame=5, image=image.copy(), out=np.empty((h, w), np.uint32))

    def indices_in_out():
        out = np.zeros((h, w), np.uint32)
        view = out.view(np.uint8)[:, :w]
        view[...] = indices
        return (dict(frame=5, indices=view, palette=palette, out=out),
                dict(frame=5, indices=indices.copy(), palette=palette, out=np.zeros((h, w), np.uint32)))

    def background_is_out():
        out = background.copy()
        return (dict(frame=5, indices=indices, palette=palette, background=out, out=out),
                dict(frame=5, indices=indices, palette=palette, background=background.copy(), out=background.copy()))

    D = dict(amplitude=(9, 9), octaves=2)
    P = dict(amplitude=9, transparency=1, color_key=0x123456)
    R = dict(rect=(5, 6, 40, 30))
    return [
        ("displacement into its own image", glintfx.Displacement, D, same_array),
        ("displacement, out a row below the image", glintfx.Displacement, D, shifted_by_a_row),
        ("displacement into its image upside down", glintfx.Displacement, D, bottom_up_view),
        ("displacement rectangle into its own image", glintfx.Displacement, {**D, **R}, same_array),
        ("palette indices viewed from out", glintfx.PaletteNoise, dict(amplitude=9), indices_in_out),
        ("palette indices viewed from out, amplitude 0", glintfx.PaletteNoise, dict(amplitude=0), indices_in_out),
        ("palette rectangle, indices viewed from out", glintfx.PaletteNoise, dict(amplitude=9, **R), indices_in_out),
        ("palette background that is out", glintfx.PaletteNoise, P, background_is_out),
    ]


def test_out_overlapping_an_input_renders_as_without_overlap(image, indices, palette, background):
    for name, cls, settings, make in overlap_cases(image, indices, palette, background):
        overlapping, separate = make()
        # Pixels outside a rectangle keep what out held.
        separate["out"] = overlapping["out"].copy()
        assert np.shares_memory(overlapping["out"], overlapping.get("image", overlapping.get("indices"))) or \
            np.shares_memory(overlapping["out"], overlapping.get("background"))
        want = cls(**settings).render(**separate)
        got = cls(**settings).render(**overlapping)
        assert got is overlapping["out"], name
        assert np.array_equal(got, want), name

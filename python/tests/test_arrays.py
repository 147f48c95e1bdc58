"""Padded, flipped and otherwise laid-out arrays, and rendering into out=."""

import numpy as np
import pytest

import glintfx
import reference

GUARD = 0xDEADBEEF


def padded(array, left=3, right=5, fill=0):
    """`array` as a view into a wider array: its rows are padded on both sides."""
    h, w = array.shape
    wide = np.full((h, left + w + right), fill, array.dtype)
    view = wide[:, left:left + w]
    view[...] = array
    return wide, view


def unaligned(array):
    """A copy of a uint32 array whose data does not start on a 4-byte boundary."""
    raw = np.zeros(array.nbytes + 1, np.uint8)
    copy = np.frombuffer(raw.data, np.uint32, array.size, offset=1).reshape(array.shape)
    copy[...] = array
    return copy


@pytest.mark.parametrize("amplitude", [0, 8])
def test_palette_reads_padded_and_flipped_indices(amplitude, indices, palette):
    want = reference.palette_frame({"amplitude": amplitude}, 4, indices, palette)
    fx = glintfx.PaletteNoise(amplitude=amplitude)
    _, view = padded(indices, fill=255)
    flipped = np.ascontiguousarray(indices[::-1])[::-1]
    broadcast = np.broadcast_to(indices[:1], (1, indices.shape[1]))
    for layout in (view, flipped, np.asfortranarray(indices)[:, :].copy(order="C")):
        assert np.array_equal(fx.render(4, layout, palette), want)
    assert np.array_equal(fx.render(4, broadcast, palette),
                          reference.palette_frame({"amplitude": amplitude}, 4, indices[:1], palette))


@pytest.mark.parametrize("amplitude", [0, 8])
def test_palette_writes_padded_out_and_nothing_beside_it(amplitude, indices, palette):
    want = reference.palette_frame({"amplitude": amplitude}, 6, indices, palette)
    wide, view = padded(np.zeros(indices.shape, np.uint32), fill=GUARD)
    fx = glintfx.PaletteNoise(amplitude=amplitude)
    assert fx.render(6, indices, palette, out=view) is view
    assert np.array_equal(view, want)
    assert (wide[:, :3] == GUARD).all() and (wide[:, -5:] == GUARD).all()


@pytest.mark.parametrize("amplitude", [0, 8])
def test_palette_writes_flipped_and_unaligned_out(amplitude, indices, palette):
    want = reference.palette_frame({"amplitude": amplitude}, 2, indices, palette)
    fx = glintfx.PaletteNoise(amplitude=amplitude)
    flipped = np.zeros(indices.shape, np.uint32)[::-1]
    fx.render(2, indices, palette, out=flipped)
    assert np.array_equal(flipped, want)
    odd = unaligned(np.zeros(indices.shape, np.uint32))
    fx.render(2, indices, palette, out=odd)
    assert np.array_equal(odd, want)


def test_palette_takes_both_palette_forms(indices, palette):
    fx = glintfx.PaletteNoise()
    want = fx.render(1, indices, palette)
    as_bytes = palette.view(np.uint8).reshape(256, 4)
    assert np.array_equal(fx.render(1, indices, as_bytes), want)
    strided = np.repeat(palette, 2)[::2]
    assert np.array_equal(fx.render(1, indices, strided), want)


def test_padded_background(indices, palette, background):
    settings = dict(transparency=1, color_key=0x123456)
    want = reference.palette_frame(settings, 8, indices, palette, background)
    _, view = padded(background)
    fx = glintfx.PaletteNoise(**settings)
    for layout in (view, unaligned(background), background[::-1][::-1]):
        assert np.array_equal(fx.render(8, indices, palette, layout), want)
    larger = np.tile(background, (2, 2))
    assert np.array_equal(fx.render(8, indices, palette, larger),
                          reference.palette_frame(settings, 8, indices, palette, larger))


def test_displacement_reads_and_writes_any_layout(image):
    want = reference.displacement_frame({}, 12, image)
    fx = glintfx.Displacement()
    _, view = padded(image)
    flipped = np.ascontiguousarray(image[::-1])[::-1]
    for source in (view, flipped, unaligned(image)):
        assert np.array_equal(fx.render(12, source), want)

    wide, out = padded(np.zeros(image.shape, np.uint32), fill=GUARD)
    fx.render(12, image, out=out)
    assert np.array_equal(out, want)
    assert (wide[:, :3] == GUARD).all() and (wide[:, -5:] == GUARD).all()
    bottom_up = np.zeros(image.shape, np.uint32)[::-1]
    fx.render(12, image, out=bottom_up)
    assert np.array_equal(bottom_up, want)
    odd = unaligned(np.zeros(image.shape, np.uint32))
    fx.render(12, image, out=odd)
    assert np.array_equal(odd, want)


def test_out_keeps_its_pixels_outside_the_rect(indices, palette, image):
    rect = (5, 3, 40, 30)
    fx = glintfx.PaletteNoise(rect=rect)
    out = np.full(indices.shape, GUARD, np.uint32)
    fx.render(3, indices, palette, out=out)
    want = reference.palette_frame({"rect": rect}, 3, indices, palette)
    inside = (slice(3, 30), slice(5, 40))
    assert np.array_equal(out[inside], want[inside])
    out[inside] = GUARD
    assert (out == GUARD).all()

    d = glintfx.Displacement(rect=rect)
    out = np.full(image.shape, GUARD, np.uint32)[::-1]
    d.render(3, image, out=out)
    want = reference.displacement_frame({"rect": rect}, 3, image)
    assert np.array_equal(out[inside], want[inside])
    out[inside] = GUARD
    assert (out == GUARD).all()


def test_one_out_for_many_frames(indices, palette):
    fx = glintfx.PaletteNoise()
    out = np.zeros(indices.shape, np.uint32)
    for frame, result in zip(range(10, 14), fx.frames(10, 4, indices, palette, out=out)):
        assert result is out
        assert np.array_equal(out, reference.palette_frame({}, frame, indices, palette))


def test_empty_frames(palette, image):
    fx = glintfx.PaletteNoise()
    assert fx.render(0, np.zeros((0, 5), np.uint8), palette).shape == (0, 5)
    assert fx.render(0, np.zeros((4, 0), np.uint8), palette).shape == (4, 0)
    assert glintfx.Displacement().render(0, image, out=np.zeros((0, 3), np.uint32)).shape == (0, 3)


def test_rgba_round_trip(image):
    rgba = glintfx.to_rgba(image)
    assert rgba.shape == image.shape + (4,) and rgba.dtype == np.uint8
    pixel = int(image[2, 3])
    assert list(rgba[2, 3]) == [(pixel >> 16) & 255, (pixel >> 8) & 255, pixel & 255, pixel >> 24]
    assert np.array_equal(glintfx.from_rgba(rgba), image)
    rgb = glintfx.from_rgba(rgba[..., :3])
    assert np.array_equal(rgb, image | 0xFF000000)

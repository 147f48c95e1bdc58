"""Frames equal the native library's, byte for byte, for a table of settings."""

import os
import shutil
import subprocess

import numpy as np
import pytest

import glintfx
import reference

PALETTE_CASES = [
    dict(),
    dict(amplitude=0),
    dict(amplitude=32, octaves=1),
    dict(amplitude=12, octaves=8, scale=(0, 1, 2)),
    dict(octaves=32, scale=(31, 32, 33)),
    dict(octaves=97),
    dict(octaves=2**31 - 1, amplitude=3),
    dict(seed=0, drift=(-3, 5), index_offset=-40),
    dict(seed=2**32 - 1, drift=(2**31 - 1, -2**31), index_offset=2**31 - 1),
    dict(type=1, octaves=1),
    dict(type=2, octaves=1, amplitude=5),
    dict(type=18),
    dict(rect=(5, 3, 40, 30)),
    dict(rect=(0, 0, 0, 0)),
    dict(rect=(0, 0, 67, 45), amplitude=20),
    dict(transparency=1, color_key=0x123456),
    dict(transparency=1, color_key=0x123456, amplitude=0),
    dict(transparency=1, color_key=0x123456, rect=(10, 10, 60, 40)),
    dict(type=1, octaves=1, transparency=1, color_key=0x123456, amplitude=0),
    dict(reserved_flag=1),
]
FRAMES = [0, 1, 37, 65535, 65536, 2**32 - 1]


def settings_id(settings):
    return ",".join(f"{k}={v}" for k, v in settings.items()) or "defaults"


@pytest.mark.parametrize("settings", PALETTE_CASES, ids=settings_id)
def test_palette_frames_equal_the_library(settings, indices, palette, background):
    fx = glintfx.PaletteNoise(**settings)
    bg = background if settings.get("transparency") else None
    for frame in FRAMES:
        got = fx.render(frame, indices, palette, background=bg)
        want = reference.palette_frame(settings, frame, indices, palette, bg)
        assert got.dtype == np.uint32 and got.shape == indices.shape
        assert np.array_equal(got, want), f"frame {frame}"


DISPLACEMENT_CASES = [
    dict(),
    dict(amplitude=(0, 0)),
    dict(amplitude=(0, 9), octaves=1),
    dict(amplitude=32, offset=5),
    dict(amplitude=(12, 3), offset=(-5, 7), octaves=6),
    dict(drift=(3, -2)),
    dict(drift=(3, -2, 0, 1), scale=(2, 3, 1, 6, 4, 2)),
    dict(scale=(0, 0, 0), octaves=32),
    dict(octaves=2**31 - 1),
    dict(seed=0, type=17),
    dict(seed=2**32 - 1, offset=(2**31 - 1, -2**31)),
    dict(type=1, octaves=1),
    dict(type=2, octaves=1),
    dict(rect=(5, 3, 40, 30)),
    dict(rect=(66, 44, 67, 45)),
]


@pytest.mark.parametrize("settings", DISPLACEMENT_CASES, ids=settings_id)
def test_displacement_frames_equal_the_library(settings, image):
    fx = glintfx.Displacement(**settings)
    for frame in FRAMES:
        got = fx.render(frame, image)
        want = reference.displacement_frame(settings, frame, image)
        assert np.array_equal(got, want), f"frame {frame}"


@pytest.mark.parametrize("shape", [(30, 90), (60, 20), (1, 1)])
def test_displacement_into_another_frame_size(shape, image):
    fx = glintfx.Displacement(amplitude=(7, 5))
    out = np.zeros(shape, np.uint32)
    assert fx.render(9, image, out=out) is out
    assert np.array_equal(out, reference.displacement_frame({"amplitude": (7, 5)}, 9, image, shape))


def test_settings_changed_between_frames_apply_from_the_next(indices, palette, image):
    fx = glintfx.PaletteNoise()
    first = fx.render(3, indices, palette)
    fx.amplitude, fx.seed, fx.scale, fx.rect = 14, 99, (2, 4, 1), (1, 2, 30, 40)
    second = fx.render(3, indices, palette)
    assert np.array_equal(first, reference.palette_frame({}, 3, indices, palette))
    changed = dict(amplitude=14, seed=99, scale=(2, 4, 1), rect=(1, 2, 30, 40))
    assert np.array_equal(second, reference.palette_frame(changed, 3, indices, palette))

    d = glintfx.Displacement()
    d.render(0, image)
    d.offset, d.type, d.octaves = (4, -4), 1, 1
    assert np.array_equal(d.render(5, image),
                          reference.displacement_frame(dict(offset=(4, -4), type=1, octaves=1), 5, image))


def _tool():
    path = os.environ.get("GLINTFX_RENDER") or shutil.which("glintfx-render")
    if not path or not os.access(path, os.X_OK):
        pytest.skip("glintfx-render not built (GLINTFX_RENDER names it)")
    return path


def test_defaults_are_the_tools(tmp_path, indices, image):
    """The package's defaults render what glintfx-render renders by default."""
    PIL = pytest.importorskip("PIL.Image")
    tool = _tool()
    PIL.fromarray(indices, "L").save(tmp_path / "grey.png")
    PIL.fromarray(glintfx.to_rgba(image), "RGBA").save(tmp_path / "picture.png")
    stills = "0,5,70000"
    for effect, picture in (("palette", "grey.png"), ("displacement", "picture.png")):
        subprocess.run([tool, effect, "--input", str(tmp_path / picture), "--no-animation",
                        "--png", str(tmp_path / f"{effect}-%d.png"), "--still", stills, "-q"],
                       check=True, env=dict(os.environ, GLINTFX_LIBRARY=reference.LIBRARY_PATH))
    grey = (0xFF000000 | np.arange(256, dtype=np.uint32) * 0x010101).astype(np.uint32)
    palette, displacement = glintfx.PaletteNoise(), glintfx.Displacement()
    for frame in map(int, stills.split(",")):
        for effect, got in (("palette", palette.render(frame, indices, grey)),
                            ("displacement", displacement.render(frame, image))):
            with PIL.open(tmp_path / f"{effect}-{frame}.png") as png:
                tool_frame = glintfx.from_rgba(np.asarray(png.convert("RGBA")))
            assert np.array_equal(got, tool_frame), f"{effect} frame {frame}"


def test_arrays_changed_in_place_between_frames(indices, palette, background):
    settings = dict(transparency=1, color_key=0x123456)
    fx = glintfx.PaletteNoise(**settings)
    pal, bg = palette.copy(), background.copy()
    fx.render(4, indices, pal, bg)
    pal[::3] = 0xFF00FF00
    bg[:5] = 0xFF0000FF
    got = fx.render(4, indices, pal, bg)
    assert np.array_equal(got, reference.palette_frame(settings, 4, indices, pal, bg))


def test_one_object_for_many_frame_sizes(indices, palette, image):
    fx, d = glintfx.PaletteNoise(), glintfx.Displacement()
    for rows, cols in ((45, 67), (10, 20), (45, 67), (1, 300)):
        part = np.ascontiguousarray(np.resize(indices, (rows, cols)))
        assert np.array_equal(fx.render(2, part, palette), reference.palette_frame({}, 2, part, palette))
        picture = np.ascontiguousarray(np.resize(image, (rows, cols)))
        assert np.array_equal(d.render(2, picture), reference.displacement_frame({}, 2, picture))


def test_background_shows_in_transparency_1_only(indices, palette, background):
    fx = glintfx.PaletteNoise(color_key=0x123456)
    assert np.array_equal(fx.render(7, indices, palette, background),
                          reference.palette_frame({}, 7, indices, palette))
    fx.transparency = 1
    assert np.array_equal(fx.render(7, indices, palette, background),
                          reference.palette_frame(dict(transparency=1, color_key=0x123456), 7,
                                                  indices, palette, background))
    fx.transparency = 0
    assert np.array_equal(fx.render(7, indices, palette, background),
                          reference.palette_frame({}, 7, indices, palette))

"""What the package says about itself: version, repr, signatures, stubs, docs."""

import importlib.metadata
import inspect
import os
import re
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import glintfx

SOURCE = Path(__file__).resolve().parents[2]


def test_version_is_the_projects():
    text = (SOURCE / "CMakeLists.txt").read_text()
    project = re.search(r"project\(\s*glintfx\s+VERSION\s+([0-9.]+)", text).group(1)
    assert glintfx.__version__ == project
    if "site-packages" in glintfx.__file__:  # installed from the wheel
        assert importlib.metadata.version("glintfx") == project


@pytest.mark.parametrize("cls,text", [
    (glintfx.PaletteNoise, "PaletteNoise(seed=7, type=17, octaves=4, amplitude=8, scale=(3, 3, 3), "
     "drift=(0, 2), rect=None, index_offset=0, transparency=0, color_key=0x000000, reserved_flag=0)"),
    (glintfx.Displacement, "Displacement(seed=7, type=18, octaves=3, amplitude=(6, 6), offset=(0, 0), "
     "drift=(1, 0, 0, 1), scale=(5, 5, 4, 5, 5, 4), rect=None)"),
])
def test_repr_shows_the_defaults(cls, text):
    assert repr(cls()) == text


def test_repr_is_a_constructor_call():
    fx = glintfx.PaletteNoise(seed=3, amplitude=0, rect=(1, 2, 3, 4), color_key=0xABCDEF, type=2)
    assert repr(eval(repr(fx), vars(glintfx))) == repr(fx)
    assert "octaves=1" in repr(fx)  # the one-octave types' own default
    d = glintfx.Displacement(amplitude=4, drift=(1, 2), scale=(1, 2, 3))
    assert repr(d).endswith("amplitude=(4, 4), offset=(0, 0), drift=(1, 2, 1, 2), "
                            "scale=(1, 2, 3, 1, 2, 3), rect=None)")
    assert repr(eval(repr(d), vars(glintfx))) == repr(d)


def test_settings_are_attributes():
    fx = glintfx.PaletteNoise()
    fx.scale = np.array([1, 2, 3])
    fx.drift = [np.int64(-4), 5]
    fx.rect = (0, 0, 10, 10)
    assert (fx.scale, fx.drift, fx.rect) == ((1, 2, 3), (-4, 5), (0, 0, 10, 10))
    fx.rect = None
    assert fx.rect is None


def _report_under(request):
    env = {k: v for k, v in os.environ.items() if k != "GLINTFX_KERNEL"}
    if request is not None:
        env["GLINTFX_KERNEL"] = request
    return subprocess.run([sys.executable, "-c", "import glintfx; print(glintfx.kernel_report())"],
                          env=env, capture_output=True, text=True, check=True).stdout.strip()


def test_kernel_is_the_one_the_report_names():
    choice = glintfx.kernel_report().split(";")[0]
    assert choice.endswith(": " + glintfx.kernel())
    assert glintfx.kernel() in ("scalar", "plain", "mmx", "sse2", "avx2", "avx512", "neon")


def test_kernel_report_follows_glintfx_kernel():
    automatic = _report_under(None).split(";")[0]
    assert automatic.startswith("automatic: ")
    fastest = automatic[len("automatic: "):]
    # Every x86-64 processor has SSE2; none has NEON.
    for request, expected in [("sse2", "sse2 requested: sse2"),
                              ("scalar", "scalar requested: scalar"),
                              ("neon", "neon requested, not supported: " + fastest),
                              ("sse3", "unknown kernel requested: " + fastest)]:
        assert _report_under(request).split(";")[0] == expected, request


def test_stubs_and_marker_ship_with_the_package():
    folder = Path(glintfx.__file__).parent
    assert (folder / "py.typed").exists()
    stub = (folder / "_glintfx.pyi").read_text()
    for name in ("class PaletteNoise", "class Displacement", "def render", "index_offset", "offset",
                 "def kernel", "def kernel_report"):
        assert name in stub


def test_docstrings():
    for thing in (glintfx, glintfx.PaletteNoise, glintfx.Displacement, glintfx.PaletteNoise.render,
                  glintfx.Displacement.render, glintfx.PaletteNoise.frames, glintfx.to_rgba,
                  glintfx.from_rgba, glintfx.PaletteNoise.amplitude):
        assert inspect.getdoc(thing), thing
    assert re.search(r"octaves: [\w.]+ = 4,", glintfx.PaletteNoise.__init__.__doc__)


def test_the_library_beside_the_module_is_the_one_loaded():
    folder = os.path.dirname(glintfx.__file__)
    with open("/proc/self/maps") as maps:
        loaded = {line.split()[-1] for line in maps if "libglintfx" in line}
    assert loaded == {os.path.join(folder, "libglintfx.so.1")}


def readme_examples():
    text = (SOURCE / "README.md").read_text()
    section = text.split("## Python: the `glintfx` package", 1)[1].split("\n## ", 1)[0]
    return re.findall(r"```python\n(.*?)```", section, re.S)


def test_readme_examples_run(tmp_path, monkeypatch):
    pytest.importorskip("PIL")
    examples = readme_examples()
    assert len(examples) >= 3
    monkeypatch.chdir(tmp_path)
    for code in examples:
        exec(compile(code, "README.md", "exec"), {})
    from PIL import Image
    with Image.open("still.png") as still:
        assert still.size == (320, 240)
    with Image.open("palette.webp") as animation:
        assert animation.n_frames == 48
    with Image.open("displacement.gif") as animation:
        assert animation.n_frames > 1
    batch = np.load("augmented.npy")
    assert batch.shape == (16, 96, 128) and batch.dtype == np.uint32

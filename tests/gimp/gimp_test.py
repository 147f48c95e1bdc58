"""GIMP 2.10 in batch mode runs plug-in-glintfx-palette-noise on indexed PNGs:
the saved result must still be an indexed PNG with the same colormap, and its
indices must be the palette-noise effect's, as glintfx-render renders the same
picture, frame and settings (its colours mapped back to indices through the
colormap, whose colours differ from each other). A selection is the effect's
rectangle. A refused setting fails the call in the tool's words.

The plug-in runs from a throw-away GIMP folder (GIMP2_DIRECTORY), as a user's
copy in ~/.config/GIMP/2.10/plug-ins/glintfx-palette/ would.

Usage: gimp_test.py GLINTFX_RENDER PLUG_IN
"""
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

RENDER, PLUG_IN = sys.argv[1], sys.argv[2]
ENV = dict(os.environ, ASAN_OPTIONS="detect_leaks=0:abort_on_error=1")
# The procedure's arguments after run-mode, image and drawable, by the client's
# settings of glintfx-render.
ARGUMENTS = ["seed", "type", "octaves", "amplitude", "drift", "drift", "scale", "scale",
             "scale", "index_offset"]
DEFAULTS = {"seed": "7", "type": "17", "octaves": "4", "amplitude": "8", "drift": "0,2",
            "scale": "3,3,3", "index_offset": "0"}


def picture(path, colors, width=97, height=61):
    """An indexed PNG of `colors` distinct colours, every index used."""
    y, x = np.mgrid[0:height, 0:width]
    indices = ((x * 5 + y * 3 + (x * y) // 7) % colors).astype(np.uint8)
    image = Image.fromarray(indices, "P")
    palette = []
    for i in range(colors):
        palette += [i, (i * 37 + 11) % 256, 255 - (i * 3) % 256]
    image.putpalette(palette)
    image.save(path)
    return indices, palette


def gimp_batch(folder, src, dst, values, frame, selection):
    args = []
    for i, name in enumerate(ARGUMENTS):
        parts = values.get(name, DEFAULTS[name]).split(",")
        index = ARGUMENTS[:i].count(name)
        args.append(parts[index % len(parts)])
    select = ""
    if selection:
        select = "(gimp-image-select-rectangle image CHANNEL-OP-REPLACE %d %d %d %d)" % selection
    script = ('(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE "%s" "%s")))'
              ' (drawable (car (gimp-image-get-active-drawable image))))'
              ' %s'
              ' (plug-in-glintfx-palette-noise RUN-NONINTERACTIVE image drawable %s %d)'
              ' (gimp-file-save RUN-NONINTERACTIVE image drawable "%s" "%s"))'
              % (src, src, select, " ".join(args), frame, dst, dst))
    env = dict(ENV, GIMP2_DIRECTORY=folder)
    return subprocess.run(["gimp", "-i", "-b", script, "-b", "(gimp-quit 0)"], env=env,
                          capture_output=True, text=True, timeout=300)


def reference(src, dst, values, frame, selection):
    args = [RENDER, "palette", "--input", src, "--no-animation", "--png", dst, "--still",
            str(frame), "-q"]
    for name, value in values.items():
        args += ["--" + name.replace("_", "-"), value]
    if selection:
        x, y, w, h = selection
        args += ["--rect", "%d,%d,%d,%d" % (x, y, x + w, y + h)]
    r = subprocess.run(args, env=ENV, capture_output=True, text=True, timeout=120)
    if r.returncode != 0:
        sys.exit("glintfx-render failed: %s\n%s" % (" ".join(args), r.stderr))
    return np.array(Image.open(dst).convert("RGB"))


def main():
    tmp = tempfile.mkdtemp(prefix="glintfx-gimp-")
    folder = os.path.join(tmp, "gimp")
    for sub in ("plug-ins/glintfx-palette", "brushes", "gradients", "palettes", "patterns",
                "tool-presets", "dynamics", "fonts", "mypaint-brushes"):
        os.makedirs(os.path.join(folder, sub))
    shutil.copy(PLUG_IN, os.path.join(folder, "plug-ins/glintfx-palette/glintfx-palette"))

    cases = [
        ("defaults, 256 colours", 256, {}, 5, None),
        ("strong noise with offset and drift, 256 colours", 256,
         {"amplitude": "11", "octaves": "6", "drift": "3,-1", "scale": "2,4,1",
          "index_offset": "-20", "seed": "123456"}, 700, None),
        ("40 colours: indices past the colormap show its last colour", 40,
         {"amplitude": "10"}, 3, None),
        ("a selection is the rectangle", 256, {"amplitude": "9"}, 11, (13, 7, 50, 31)),
        ("type 1", 256, {"type": "1", "octaves": "1", "amplitude": "7"}, 2, None),
    ]
    failures = 0
    for name, colors, values, frame, selection in cases:
        src = os.path.join(tmp, "in.png")
        out = os.path.join(tmp, "out.png")
        indices, palette = picture(src, colors)
        r = gimp_batch(folder, src, out, values, frame, selection)
        problems = []
        if r.returncode != 0 or not os.path.exists(out):
            problems.append("gimp failed (%d): %s" % (r.returncode, r.stderr))
        else:
            image = Image.open(out)
            ref = reference(src, os.path.join(tmp, "ref.png"), values, frame, selection)
            lookup = {tuple(palette[3 * i:3 * i + 3]): i for i in range(colors)}
            expected = np.vectorize(lambda r_, g, b: lookup[(r_, g, b)])(
                ref[..., 0], ref[..., 1], ref[..., 2])
            got = np.array(image)
            if image.mode != "P":
                problems.append("saved as %s, not indexed" % image.mode)
            elif image.getpalette()[:3 * colors] != palette:
                problems.append("the colormap changed")
            elif not np.array_equal(got, expected):
                problems.append("%d of %d indices differ" % (np.count_nonzero(got != expected),
                                                             got.size))
            elif np.array_equal(got, indices):
                problems.append("nothing changed")
            if selection:
                x, y, w, h = selection
                outside = np.ones(got.shape, bool)
                outside[y:y + h, x:x + w] = False
                if not np.array_equal(got[outside], indices[outside]):
                    problems.append("pixels outside the selection changed")
        print("%s: %s" % ("FAILED" if problems else "ok", name))
        for p in problems:
            print("  " + p)
        failures += bool(problems)
        if os.path.exists(out):
            os.remove(out)

    src = os.path.join(tmp, "in.png")
    picture(src, 256)
    r = gimp_batch(folder, src, os.path.join(tmp, "refused.png"), {"type": "5"}, 0, None)
    said = "--type: 5 is not an effect type (1, 2, 17 or 18)" in r.stdout + r.stderr
    ok = said and not os.path.exists(os.path.join(tmp, "refused.png"))
    print("%s: type 5 is refused in the tool's words" % ("ok" if ok else "FAILED"))
    if not ok:
        print("  " + (r.stdout + r.stderr).replace("\n", "\n  "))
        failures += 1
    shutil.rmtree(tmp)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()

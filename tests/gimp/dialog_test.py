"""The GIMP plug-in's dialog, in GIMP itself (under xvfb-run): a script calls
plug-in-glintfx-palette-noise interactively, the dialog opens with the
defaults, a seed is typed into its first field and Enter is pressed (xdotool).
The saved picture must still be indexed, with the indices of the palette-noise
effect at that seed and the other defaults, frame 0, as glintfx-render renders
them.

Usage (with a display): dialog_test.py GLINTFX_RENDER PLUG_IN
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image

RENDER, PLUG_IN = sys.argv[1], sys.argv[2]
SEED = "123"


def main():
    tmp = tempfile.mkdtemp(prefix="glintfx-gimp-dialog-")
    home = os.path.join(tmp, "home")
    folder = os.path.join(home, ".config/GIMP/2.10")
    for sub in ("plug-ins/glintfx-palette", "brushes", "gradients", "palettes", "patterns",
                "tool-presets", "dynamics", "fonts", "mypaint-brushes"):
        os.makedirs(os.path.join(folder, sub))
    shutil.copy(PLUG_IN, os.path.join(folder, "plug-ins/glintfx-palette/glintfx-palette"))
    y, x = np.mgrid[0:30, 0:40]
    image = Image.fromarray(((x * 7 + y * 3) % 256).astype(np.uint8), "P")
    palette = [c for i in range(256) for c in (i, 255 - i, (i * 5 + 1) % 256)]
    image.putpalette(palette)
    src, out = os.path.join(tmp, "in.png"), os.path.join(tmp, "out.png")
    image.save(src)

    env = dict(os.environ, HOME=home, ASAN_OPTIONS="detect_leaks=0:abort_on_error=1")
    script = ('(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE "%s" "%s")))'
              ' (layer (car (gimp-image-get-active-drawable image))))'
              ' (plug-in-glintfx-palette-noise RUN-INTERACTIVE image layer 0 0 0 0 0 0 0 0 0 0 0)'
              ' (gimp-file-save RUN-NONINTERACTIVE image layer "%s" "%s")'
              ' (gimp-image-delete image))' % (src, src, out, out))
    gimp = subprocess.Popen(["gimp", "--no-splash", "-b", script, "-b", "(gimp-quit 0)"],
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    window = ""
    for _ in range(120):
        r = subprocess.run(["xdotool", "search", "--name", "^Glint Palette Noise$"],
                           capture_output=True, text=True)
        window = r.stdout.split()[0] if r.stdout.split() else ""
        if window or gimp.poll() is not None:
            break
        time.sleep(0.5)
    failures = []
    if not window:
        failures.append("the dialog did not open")
        gimp.kill()
    else:
        time.sleep(0.5)
        subprocess.run(["xdotool", "windowactivate", "--sync", window], capture_output=True)
        # The first field (the seed) has the focus.
        subprocess.run(["xdotool", "key", "--window", window, "ctrl+a"], check=True)
        subprocess.run(["xdotool", "type", "--window", window, SEED], check=True)
        subprocess.run(["xdotool", "key", "--window", window, "Return"], check=True)
    try:
        log, _ = gimp.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        gimp.kill()
        log, _ = gimp.communicate()
        failures.append("GIMP did not finish")
    if not failures and not os.path.exists(out):
        failures.append("no picture saved:\n" + log)
    if not failures:
        ref = os.path.join(tmp, "ref.png")
        subprocess.run([RENDER, "palette", "--input", src, "--no-animation", "--png", ref,
                        "--still", "0", "--seed", SEED, "-q"], check=True, env=env)
        rgb = np.array(Image.open(ref).convert("RGB"))
        lookup = {tuple(palette[3 * i:3 * i + 3]): i for i in range(256)}
        expected = np.vectorize(lambda r, g, b: lookup[(r, g, b)])(
            rgb[..., 0], rgb[..., 1], rgb[..., 2])
        got = Image.open(out)
        if got.mode != "P":
            failures.append("saved as %s, not indexed" % got.mode)
        elif not np.array_equal(np.array(got), expected):
            failures.append("%d indices differ from seed %s's"
                            % (np.count_nonzero(np.array(got) != expected), SEED))
    print(("FAILED: " + "; ".join(failures)) if failures else
          "ok: the dialog's seed and defaults reach the effect")
    shutil.rmtree(tmp)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()

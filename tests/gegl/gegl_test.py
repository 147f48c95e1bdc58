"""The gegl command runs glintfx:displace on PNG pictures; each result must equal
glintfx-render's still of the same frame and settings, byte for byte once GEGL's
conversion is undone, and must stay so when GEGL cuts the work into 16x16 tiles
and small chunks on four threads.

gegl's png-save writes 16 bits per channel by default; babl widens an 8-bit
value v to v * 257, so each 16-bit value must be exactly 257 times the 8-bit
one. The 16-bit file is decoded here (Pillow keeps only 8 bits of it).

Usage: gegl_test.py GLINTFX_RENDER MODULE_DIR [SANITIZER_PRELOAD]
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

import numpy as np
from PIL import Image

RENDER, MODULE_DIR = sys.argv[1], sys.argv[2]
PRELOAD = sys.argv[3] if len(sys.argv) > 3 else ""
# GEGL_PATH replaces GEGL's own folder of operations (png-load and png-save are
# there), which GEGL's pkg-config file names.
GEGL_PATH = MODULE_DIR + ":" + subprocess.run(
    ["pkg-config", "--variable=pluginsdir", "gegl-0.4"], capture_output=True, text=True,
    check=True).stdout.strip()

# One property per value of the client's settings of several values.
COMPONENTS = {"amplitude": ["u", "v"], "offset": ["u", "v"],
              "drift": ["ux", "uy", "vx", "vy"],
              "scale": ["ux", "uy", "ut", "vx", "vy", "vt"]}


def read_png(path):
    """(bit depth, array rows x columns x channels) of a non-interlaced PNG."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, color, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    assert interlace == 0
    channels = {0: 1, 2: 3, 4: 2, 6: 4}[color]
    bpp = channels * depth // 8
    stride = width * bpp
    raw = zlib.decompress(idat)
    out = np.zeros((height, stride), dtype=np.uint8)
    prev = np.zeros(stride, dtype=np.int32)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = np.frombuffer(raw, np.uint8, stride, y * (stride + 1) + 1).astype(np.int32)
        if kind == 0:
            cur = line
        elif kind == 1:
            cur = np.cumsum(line.reshape(width, bpp), axis=0).reshape(-1) & 255
        elif kind == 2:
            cur = (line + prev) & 255
        else:
            cur = [0] * stride
            p = prev.tolist()
            ln = line.tolist()
            for i in range(stride):
                a = cur[i - bpp] if i >= bpp else 0
                b = p[i]
                c = p[i - bpp] if i >= bpp else 0
                if kind == 3:
                    cur[i] = (ln[i] + ((a + b) >> 1)) & 255
                else:
                    pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                    pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                    cur[i] = (ln[i] + pred) & 255
            cur = np.array(cur, dtype=np.int32)
        out[y] = cur
        prev = cur
    if depth == 16:
        return 16, out.view(">u2").reshape(height, width, channels).astype(np.int64)
    return 8, out.reshape(height, width, channels).astype(np.int64)


def gegl(src, dst, properties, extra_env):
    env = dict(os.environ, GEGL_PATH=GEGL_PATH, **extra_env)
    if PRELOAD:
        env.update(LD_PRELOAD=PRELOAD, ASAN_OPTIONS="detect_leaks=0:abort_on_error=1")
    args = ["gegl", src, "-o", dst, "--", "glintfx:displace"]
    args += ["%s=%s" % kv for kv in properties.items()]
    r = subprocess.run(args, env=env, capture_output=True, text=True, timeout=120)
    if r.returncode != 0 or not os.path.exists(dst):
        sys.exit("gegl failed (%d): %s %s" % (r.returncode, " ".join(args), r.stderr))
    return r.stderr


def render(src, dst, settings, frame):
    args = [RENDER, "displacement", "--input", src, "--no-animation", "--png", dst,
            "--still", str(frame), "-q"]
    for name, value in settings.items():
        args += ["--" + name.replace("_", "-"), value]
    r = subprocess.run(args, capture_output=True, text=True, timeout=120,
                       env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
    if r.returncode != 0:
        sys.exit("glintfx-render failed: %s %s" % (" ".join(args), r.stderr))


def properties_of(settings, frame):
    props = {"frame": str(frame)}
    for name, value in settings.items():
        values = value.split(",")
        if name in COMPONENTS:
            parts = COMPONENTS[name]
            for i, part in enumerate(parts):  # a short form repeats, as the tool's does
                props["%s-%s" % (name, part)] = values[i % len(values)]
        else:
            props[name] = value
    return props


def main():
    tmp = tempfile.mkdtemp(prefix="glintfx-gegl-")
    rgb = os.path.join(tmp, "rgb.png")
    r = subprocess.run([RENDER, "displacement", "--size", "150x110", "--amplitude", "0",
                        "--no-animation", "--png", rgb, "-q"], capture_output=True, text=True,
                       env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
    assert r.returncode == 0, r.stderr
    # A picture with alpha: the demo's colours and a gradient of opacity.
    rgba = os.path.join(tmp, "rgba.png")
    base = np.array(Image.open(rgb).convert("RGB"))
    alpha = (np.arange(base.shape[1])[None, :] * 255 // (base.shape[1] - 1)
             + np.zeros((base.shape[0], 1), dtype=np.int64)).astype(np.uint8)
    Image.fromarray(np.dstack([base, alpha]), "RGBA").save(rgba)

    cases = [
        ("defaults", rgb, {}, 5),
        ("strong fields with offsets", rgba,
         {"amplitude": "9,4", "offset": "-13,6", "octaves": "6", "seed": "4000000000",
          "drift": "3,-2,1,5", "scale": "4,3,2,5,4,3"}, 300),
        ("type 1, one field", rgb, {"type": "1", "octaves": "1", "amplitude": "0,8"}, 70000),
        ("amplitude 24: most positions clamped", rgba, {"amplitude": "24"}, 9),
    ]
    tilings = [("GEGL's defaults", {}),
               ("16x16 tiles, 4 threads, small chunks",
                {"GEGL_TILE_SIZE": "16x16", "GEGL_THREADS": "4", "GEGL_CHUNK_SIZE": "700"})]
    failures = 0
    for name, src, settings, frame in cases:
        ref = os.path.join(tmp, "ref.png")
        render(src, ref, settings, frame)
        depth, expected = read_png(ref)
        assert depth == 8
        for tiling, env in tilings:
            out = os.path.join(tmp, "out.png")
            stderr = gegl(src, out, properties_of(settings, frame), env)
            depth, got = read_png(out)
            ok = (depth == 16 and got.shape == expected.shape
                  and np.array_equal(got, expected * 257) and stderr == "")
            print("%s: %s, %s" % ("ok" if ok else "FAILED", name, tiling))
            if not ok:
                failures += 1
                print("  depth %d, shape %s vs %s, stderr %r" % (depth, got.shape,
                                                                 expected.shape, stderr))
                if got.shape == expected.shape:
                    print("  %d values differ" % np.count_nonzero(got != expected * 257))
            os.remove(out)

    # A setting that the effect refuses: GEGL warns in the client's words and the
    # picture passes through.
    out = os.path.join(tmp, "out.png")
    stderr = gegl(rgb, out, {"type": "5"}, {})
    depth, got = read_png(out)
    _, source = read_png(rgb)
    ok = ("--type: 5 is not an effect type (1, 2, 17 or 18)" in stderr
          and np.array_equal(got, source * 257))
    print("%s: type 5 passes the picture through with a warning" % ("ok" if ok else "FAILED"))
    if not ok:
        failures += 1
        print("  stderr %r" % stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()

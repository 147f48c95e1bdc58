"""1080p frames of both effects through the package and through the C interface
(the same library's Render called by slot with ctypes, on an effect configured
the same way), timed alternately in one run; then four threads with an effect
object each against one thread.

    python3 python/bench/render_bench.py [--rounds N] [--frames K] [--threads T]

Prints, per effect, the fastest frame of each way in ms (every frame is rendered
every way in turn) and their ratio, and the frames per second of one and of T
threads and their ratio. Run it on an idle
machine: the thread ratio needs T free cores.
"""

import argparse
import os
import sys
import threading
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import glintfx  # noqa: E402
import reference  # noqa: E402

WIDTH, HEIGHT = 1920, 1080


def pictures():
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH]
    indices = ((x * 7 + y) % 256).astype(np.uint8)
    palette = (0xFF000000 | np.arange(256, dtype=np.uint32) * 0x010203).astype(np.uint32)
    image = (0xFF000000 | (x * 0x0101 + y * 0x010000)).astype(np.uint32)
    return indices, palette, image


def c_palette(indices, palette):
    s = reference.PALETTE_DEFAULTS
    fx = reference.PaletteEffect()
    fx.call("Initialize", s["seed"], s["type"], 0)
    fx.call("SetSourceFormat", WIDTH, HEIGHT, 8)
    fx.call("SetOutputFormat", WIDTH, HEIGHT, 32)
    fx.call("SetPalette", 1024, reference._ptr(palette))
    fx.call("SetAmplitude", s["amplitude"])
    fx.call("SetDrift", *s["drift"])
    fx.call("SetScaleShifts", *s["scale"])
    fx.call("SetOctaves", s["octaves"])
    return fx


def c_displacement():
    s = reference.DISPLACEMENT_DEFAULTS
    fx = reference.DisplacementEffect()
    fx.call("Initialize", s["seed"], s["type"], 0)
    fx.call("SetSourceFormat", WIDTH, HEIGHT, 32)
    fx.call("SetOutputFormat", WIDTH, HEIGHT, 32)
    fx.call("SetAmplitude", *s["amplitude"])
    fx.call("SetDrift", *s["drift"])
    fx.call("SetScaleShifts", *s["scale"])
    fx.call("SetOctaves", s["octaves"])
    return fx


def fastest(render, frames, start):
    best = float("inf")
    for frame in range(start, start + frames):
        t = time.perf_counter()
        render(frame)
        best = min(best, time.perf_counter() - t)
    return best


def threads_fps(make_render, count, frames):
    renders = [make_render() for _ in range(count)]
    barrier = threading.Barrier(count + 1)

    def run(render):
        barrier.wait()
        for frame in range(frames):
            render(frame)

    workers = [threading.Thread(target=run, args=(r,)) for r in renders]
    for w in workers:
        w.start()
    barrier.wait()
    t = time.perf_counter()
    for w in workers:
        w.join()
    return count * frames / (time.perf_counter() - t)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--frames", type=int, default=10)
    parser.add_argument("--threads", type=int, default=4)
    args = parser.parse_args()
    indices, palette, image = pictures()
    out = np.zeros((HEIGHT, WIDTH), np.uint32)

    cp, cd = c_palette(indices, palette), c_displacement()
    pp, pd = glintfx.PaletteNoise(), glintfx.Displacement()
    ways = {
        "palette": [
            ("C interface", lambda f: reference.render_c(cp, f, out, indices, WIDTH)),
            ("Python, out=", lambda f: pp.render(f, indices, palette, out=out)),
            ("Python, new array", lambda f: pp.render(f, indices, palette)),
        ],
        "displacement": [
            ("C interface", lambda f: reference.render_c(cd, f, out, image, WIDTH * 4)),
            ("Python, out=", lambda f: pd.render(f, image, out=out)),
            ("Python, new array", lambda f: pd.render(f, image)),
        ],
    }
    # The same frames both ways give the same pixels.
    reference.render_c(cp, 5, out, indices, WIDTH)
    assert np.array_equal(out, pp.render(5, indices, palette))
    reference.render_c(cd, 5, out, image, WIDTH * 4)
    assert np.array_equal(out, pd.render(5, image))

    print(f"glintfx {glintfx.__version__}, {WIDTH}x{HEIGHT}, fastest of "
          f"{args.rounds * args.frames} frames, each rendered every way in turn")
    for effect, entries in ways.items():
        best = {name: float("inf") for name, _ in entries}
        # Each frame is rendered each way in turn, so that a busy spell of the
        # machine falls on all ways alike.
        for frame in range(args.rounds * args.frames):
            for name, render in entries:
                best[name] = min(best[name], fastest(render, 1, frame))
        c = best["C interface"]
        for name, _ in entries:
            print(f"  {effect:12} {name:18} {best[name] * 1e3:8.3f} ms   {best[name] / c:5.3f}x C")

    makers = {
        "palette": lambda: (lambda fx, o: lambda f: fx.render(f, indices, palette, out=o))(
            glintfx.PaletteNoise(), np.zeros((HEIGHT, WIDTH), np.uint32)),
        "displacement": lambda: (lambda fx, o: lambda f: fx.render(f, image, out=o))(
            glintfx.Displacement(), np.zeros((HEIGHT, WIDTH), np.uint32)),
    }
    print(f"threads, an effect object and an out= array each, {args.frames * 4} frames per thread")
    for effect, make in makers.items():
        one = max(threads_fps(make, 1, args.frames * 4) for _ in range(args.rounds // 2 + 1))
        many = max(threads_fps(make, args.threads, args.frames * 4)
                   for _ in range(args.rounds // 2 + 1))
        print(f"  {effect:12} 1 thread {one:7.1f} frames/s   {args.threads} threads "
              f"{many:7.1f} frames/s   {many / one:4.2f}x")
    cp.close()
    cd.close()


if __name__ == "__main__":
    main()

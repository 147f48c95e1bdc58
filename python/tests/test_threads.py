"""Renders on several threads give the frames of one thread."""

import threading
import time

import numpy as np

import glintfx

FRAMES = range(0, 48, 3)


def _render_all(fx, render):
    return [render(fx, frame).copy() for frame in FRAMES]


def _in_threads(count, target):
    results = [None] * count
    errors = []
    barrier = threading.Barrier(count)

    def run(i):
        try:
            barrier.wait()
            results[i] = target(i)
        except BaseException as error:  # reported below, with the thread's number
            errors.append((i, error))

    threads = [threading.Thread(target=run, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors, errors
    return results


def test_four_threads_four_objects(indices, palette, image):
    big_indices = np.tile(indices, (4, 5))
    big_image = np.tile(image, (4, 5))
    cases = [
        (lambda: glintfx.PaletteNoise(octaves=6), lambda fx, f: fx.render(f, big_indices, palette)),
        (lambda: glintfx.Displacement(octaves=5), lambda fx, f: fx.render(f, big_image)),
    ]
    for make, render in cases:
        want = _render_all(make(), render)
        for got in _in_threads(4, lambda i: _render_all(make(), render)):
            assert all(np.array_equal(g, w) for g, w in zip(got, want))


def test_threads_sharing_one_object_take_turns(indices, palette):
    shared = glintfx.PaletteNoise(amplitude=11)
    want = _render_all(glintfx.PaletteNoise(amplitude=11), lambda fx, f: fx.render(f, indices, palette))
    for got in _in_threads(4, lambda i: _render_all(shared, lambda fx, f: fx.render(f, indices, palette))):
        assert all(np.array_equal(g, w) for g, w in zip(got, want))


def test_the_interpreter_runs_while_a_frame_renders():
    """The lock is released during a render: this thread runs meanwhile.

    Held, it would let this thread run only just before and just after the
    render; the middle half of the render's time would hold none of its steps.
    """
    fx = glintfx.Displacement(octaves=2**31 - 1)  # costs as 63 octaves: a slow frame
    image = np.zeros((2160, 3840), np.uint32)
    span = {}

    def render():
        span["start"] = time.perf_counter()
        fx.render(0, image)
        span["end"] = time.perf_counter()

    worker = threading.Thread(target=render)
    steps = []
    worker.start()
    while worker.is_alive():
        now = time.perf_counter()
        if not steps or now - steps[-1] > 0.0005:
            steps.append(now)
    worker.join()
    quarter = (span["end"] - span["start"]) / 4
    inside = [t for t in steps if span["start"] + quarter < t < span["end"] - quarter]
    assert inside, f"no step of this thread during the {4 * quarter * 1e3:.0f} ms render"

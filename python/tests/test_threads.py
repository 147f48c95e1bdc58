"""Renders on several threads give the frames of one thread."""

import threading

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

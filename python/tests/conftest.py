import numpy as np
import pytest

# An odd width, so that the vector passes' tails are covered too.
HEIGHT, WIDTH = 45, 67


@pytest.fixture(scope="session")
def indices():
    rng = np.random.default_rng(20261221)
    ramp = (np.add.outer(np.arange(HEIGHT) * 3, np.arange(WIDTH) * 2) % 256).astype(np.uint8)
    ramp[::7] = rng.integers(0, 256, (len(ramp[::7]), WIDTH), dtype=np.uint8)
    return ramp


@pytest.fixture(scope="session")
def palette():
    i = np.arange(256, dtype=np.uint32)
    return (0xFF000000 | (i << 16) | ((255 - i) << 8) | (i * 7 % 256)).astype(np.uint32)


@pytest.fixture(scope="session")
def background():
    rng = np.random.default_rng(7)
    bg = rng.integers(0, 2**32, (HEIGHT, WIDTH), dtype=np.uint32)
    bg[10:30, 20:50] = 0xFF000000 | 0x123456  # windows in the colour key
    return bg


@pytest.fixture(scope="session")
def image():
    rng = np.random.default_rng(11)
    return rng.integers(0, 2**32, (HEIGHT, WIDTH), dtype=np.uint32)

"""The glintfx effects on NumPy arrays.

Two animated fractal-noise effects of the glintfx library:

* :class:`PaletteNoise` adds noise to the palette indices of an 8-bit picture
  (uint8 height x width) and looks them up in a 256-colour palette;
* :class:`Displacement` moves every pixel of a 32-bit picture (uint32 height x
  width of 0xAARRGGBB) by two noise fields.

Both return uint32 frames of 0xAARRGGBB pixels, the library's own; :func:`to_rgba`
and :func:`from_rgba` convert them to and from height x width x 4 RGBA bytes
for Pillow (``Image.fromarray(glintfx.to_rgba(frame), "RGBA")``) and imageio.

Settings are the keyword arguments of the constructors and attributes of the
objects, with glintfx-render's names, defaults, ranges and messages. Each
object renders on one thread at a time; objects of their own render in
parallel, since the interpreter lock is released during a render.
"""

from typing import Iterator, Optional

import numpy as np

from . import _glintfx

__version__: str = _glintfx.__version__
__all__ = ["PaletteNoise", "Displacement", "to_rgba", "from_rgba", "kernel", "kernel_report",
           "__version__"]

kernel = _glintfx.kernel
kernel_report = _glintfx.kernel_report

_LAST_FRAME = 0xFFFFFFFF


def _frame_range(start: int, count: int) -> range:
    for name, value in (("start", start), ("count", count)):
        if isinstance(value, bool) or not hasattr(value, "__index__"):
            raise TypeError(f"{name}: expected an integer, got {type(value).__name__}")
    start, count = start.__index__(), count.__index__()
    if not 0 <= start <= _LAST_FRAME:
        raise ValueError(f"start: {start} is out of range 0..{_LAST_FRAME}")
    if count < 0:
        raise ValueError(f"count: {count} is negative")
    if count and start + count - 1 > _LAST_FRAME:
        raise ValueError(
            f"start: frames {start} .. {start + count - 1} pass the last frame counter {_LAST_FRAME}"
        )
    return range(start, start + count)


class PaletteNoise(_glintfx.PaletteNoise):
    __doc__ = _glintfx.PaletteNoise.__doc__

    def frames(
        self,
        start: int,
        count: int,
        indices: np.ndarray,
        palette: np.ndarray,
        background: Optional[np.ndarray] = None,
        out: Optional[np.ndarray] = None,
    ) -> Iterator[np.ndarray]:
        """Yields frames start .. start + count - 1, rendered as :meth:`render` does.

        With ``out`` every frame is rendered into it and ``out`` is yielded each
        time; without, each frame is a new array. Settings changed between two
        frames apply from the next one.
        """
        for frame in _frame_range(start, count):
            yield self.render(frame, indices, palette, background, out)


class Displacement(_glintfx.Displacement):
    __doc__ = _glintfx.Displacement.__doc__

    def frames(
        self, start: int, count: int, image: np.ndarray, out: Optional[np.ndarray] = None
    ) -> Iterator[np.ndarray]:
        """Yields frames start .. start + count - 1, rendered as :meth:`render` does.

        With ``out`` every frame is rendered into it and ``out`` is yielded each
        time; without, each frame is a new array. Settings changed between two
        frames apply from the next one.
        """
        for frame in _frame_range(start, count):
            yield self.render(frame, image, out)


def to_rgba(frame: np.ndarray) -> np.ndarray:
    """uint32 0xAARRGGBB pixels (height, width) as uint8 RGBA (height, width, 4)."""
    frame = np.asarray(frame)
    if frame.dtype != np.uint32:
        raise TypeError(f"frame: expected a uint32 array, got dtype {frame.dtype}")
    if frame.ndim != 2:
        raise ValueError(f"frame: expected shape (height, width), got {frame.shape}")
    pixels = frame.astype("<u4", copy=False)
    # 0xAARRGGBB little-endian is B, G, R, A in memory.
    return np.ascontiguousarray(pixels.view(np.uint8).reshape(frame.shape + (4,))[..., [2, 1, 0, 3]])


def from_rgba(rgba: np.ndarray) -> np.ndarray:
    """uint8 RGBA (height, width, 4), or RGB (height, width, 3) made opaque, as
    uint32 0xAARRGGBB pixels (height, width)."""
    rgba = np.asarray(rgba)
    if rgba.dtype != np.uint8:
        raise TypeError(f"rgba: expected a uint8 array, got dtype {rgba.dtype}")
    if rgba.ndim != 3 or rgba.shape[2] not in (3, 4):
        raise ValueError(f"rgba: expected shape (height, width, 4) or (height, width, 3), got {rgba.shape}")
    bgra = np.empty(rgba.shape[:2] + (4,), np.uint8)
    bgra[..., 0] = rgba[..., 2]
    bgra[..., 1] = rgba[..., 1]
    bgra[..., 2] = rgba[..., 0]
    bgra[..., 3] = rgba[..., 3] if rgba.shape[2] == 4 else 255
    return bgra.view("<u4").reshape(rgba.shape[:2]).astype(np.uint32, copy=False)

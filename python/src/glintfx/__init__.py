"""The glintfx effects on NumPy arrays.

Two animated fractal-noise effects of the glintfx library:

* :class:`PaletteNoise` adds noise to the palette indices of an 8-bit picture
  (uint8 height x width) and looks them up in a 256-colour palette;
* :class:`Displacement` moves every pixel of a 32-bit picture (uint32 height x
  width of 0xAARRGGBB) by two noise fields.

Both return uint32 frames of 0xAARRGGBB pixels, the library's own, and take
and give uint8 height x width x 4 RGBA bytes as NumPy and Pillow users hold
them: an RGBA picture (an array, or a PIL Image, read through numpy.asarray)
is rendered into an RGBA frame, and an RGBA ``out`` is filled as RGBA.
:func:`to_rgba` and :func:`from_rgba` convert between the two layouts, and
:func:`to_image` makes a PIL Image of mode "RGBA" of a frame.

Settings are the keyword arguments of the constructors and attributes of the
objects, with glintfx-render's names, defaults, ranges and messages; a name
that is no setting raises TypeError (a keyword) or AttributeError (an
attribute) naming the nearest one. Each object renders on one thread at a
time; objects of their own render in parallel, since the interpreter lock is
released during a render.
"""

import difflib
from typing import Any, Iterator, Optional, Tuple

import numpy as np

from . import _glintfx

__version__: str = _glintfx.__version__
__all__ = ["PaletteNoise", "Displacement", "to_rgba", "from_rgba", "to_image", "kernel",
           "kernel_report", "__version__"]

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


def _settings_of(native: type) -> Tuple[str, ...]:
    return tuple(name for name, value in vars(native).items() if isinstance(value, property))


def _nearest(name: str, names: Tuple[str, ...]) -> str:
    close = difflib.get_close_matches(name, names, n=1, cutoff=0.6)
    if close:
        return f"; did you mean {close[0]!r}?"
    return f" (its settings: {', '.join(names)})"


def _as_array(obj: Any) -> Any:
    """A PIL Image or another object with NumPy's array interface, as an array;
    anything else as it is (the native code refuses it in words)."""
    if not isinstance(obj, np.ndarray) and (
        hasattr(obj, "__array_interface__") or hasattr(obj, "__array__")
    ):
        return np.asarray(obj)
    return obj


def _is_rgba(a: Any, channels: Tuple[int, ...] = (4,)) -> bool:
    return isinstance(a, np.ndarray) and a.dtype == np.uint8 and a.ndim == 3 and a.shape[2] in channels


def _pixels_in(obj: Any) -> Tuple[Any, bool]:
    """A picture as the library's uint32 pixels, and whether it came as RGBA (or
    RGB) bytes."""
    obj = _as_array(obj)
    if _is_rgba(obj, (3, 4)):
        return from_rgba(obj), True
    return obj, False


def _out_in(out: Any) -> Tuple[Any, Optional[np.ndarray]]:
    """``out`` as the library's pixels, and the RGBA array to fill afterwards."""
    if _is_rgba(out):
        if not out.flags.writeable:
            raise ValueError("out: the array is read-only")
        return from_rgba(out), out
    return out, None


def _out_as(frame: np.ndarray, rgba: Optional[np.ndarray], as_rgba: bool) -> np.ndarray:
    if rgba is not None:
        rgba[...] = to_rgba(frame)
        return rgba
    return to_rgba(frame) if as_rgba else frame


class _Settings:
    """Keyword and attribute names checked against the effect's settings."""

    __slots__ = ()
    _settings: Tuple[str, ...] = ()

    def _check_arguments(self, args: Tuple[Any, ...], kwargs: dict) -> None:
        cls = type(self).__name__
        names = self._settings
        if len(args) > len(names):
            raise TypeError(
                f"{cls}() takes at most {len(names)} settings ({', '.join(names)}), got {len(args)}"
            )
        for key in kwargs:
            if key not in names:
                close = difflib.get_close_matches(key, names, n=1, cutoff=0.6)
                hint = f"; did you mean {close[0]!r}?" if close else ""
                raise TypeError(
                    f"{cls}() got an unexpected keyword argument {key!r}{hint}"
                    f" (it takes {', '.join(names)})"
                )
            if key in names[: len(args)]:
                raise TypeError(f"{cls}() got multiple values for setting {key!r}")

    def __getattr__(self, name: str) -> Any:
        # Only for names that are not found: neither settings nor methods.
        if name.startswith("__"):
            raise AttributeError(name)
        raise self._no_setting(name)

    def _no_setting(self, name: str) -> AttributeError:
        return AttributeError(
            f"{type(self).__name__} has no setting {name!r}{_nearest(name, self._settings)}",
            name=name,
            obj=self,
        )

    def __setattr__(self, name: str, value: Any) -> None:
        if not hasattr(type(self), name):
            raise self._no_setting(name)
        super().__setattr__(name, value)


class PaletteNoise(_Settings, _glintfx.PaletteNoise):
    __doc__ = _glintfx.PaletteNoise.__doc__
    __slots__ = ()
    _settings = _settings_of(_glintfx.PaletteNoise)

    def __init__(self, *args: Any, **kwargs: Any) -> None:
        self._check_arguments(args, kwargs)
        _glintfx.PaletteNoise.__init__(self, *args, **kwargs)

    __init__.__doc__ = _glintfx.PaletteNoise.__init__.__doc__

    def render(
        self,
        frame: int,
        indices: Any,
        palette: Any,
        background: Any = None,
        out: Any = None,
    ) -> np.ndarray:
        indices = _as_array(indices)
        background, _ = _pixels_in(background)
        out, rgba = _out_in(out)
        return _out_as(super().render(frame, indices, _as_array(palette), background, out), rgba, False)

    render.__doc__ = _glintfx.PaletteNoise.render.__doc__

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


class Displacement(_Settings, _glintfx.Displacement):
    __doc__ = _glintfx.Displacement.__doc__
    __slots__ = ()
    _settings = _settings_of(_glintfx.Displacement)

    def __init__(self, *args: Any, **kwargs: Any) -> None:
        self._check_arguments(args, kwargs)
        _glintfx.Displacement.__init__(self, *args, **kwargs)

    __init__.__doc__ = _glintfx.Displacement.__init__.__doc__

    def render(self, frame: int, image: Any, out: Any = None) -> np.ndarray:
        image, as_rgba = _pixels_in(image)
        out, rgba = _out_in(out)
        return _out_as(super().render(frame, image, out), rgba, as_rgba)

    render.__doc__ = _glintfx.Displacement.render.__doc__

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


def to_image(frame: np.ndarray) -> Any:
    """A frame (uint32 0xAARRGGBB, or uint8 RGBA) as a PIL Image of mode "RGBA".

    Pillow is needed for this function only (``Image.fromarray(frame)`` of a
    uint32 frame would give mode "I", the pixels read as numbers)."""
    try:
        from PIL import Image
    except ImportError as e:
        raise ImportError("to_image: Pillow is not installed (Debian: python3-pil; pip: Pillow)") from e
    frame = np.asarray(frame)
    rgba = frame if _is_rgba(frame) else to_rgba(frame)
    return Image.fromarray(np.ascontiguousarray(rgba), "RGBA")

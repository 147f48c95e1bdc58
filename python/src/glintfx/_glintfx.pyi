from typing import Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str

def kernel() -> str:
    """The arithmetic the effects run: "scalar" or a packed kernel ("sse2", "avx2", ...)."""

def kernel_report() -> str:
    """How the kernel was chosen, its row passes and the processor's features, as one line."""

_Int = Union[int, np.integer]
_Rect = Optional[Tuple[int, int, int, int]]

class PaletteNoise:
    """The palette-noise effect: animated noise on the indices of an 8-bit picture."""

    seed: int
    type: int
    octaves: int
    amplitude: int
    scale: Tuple[int, int, int]
    drift: Tuple[int, int]
    rect: _Rect
    index_offset: int
    transparency: int
    color_key: int
    reserved_flag: int
    def __init__(
        self,
        seed: _Int = 7,
        type: _Int = 17,
        octaves: Optional[_Int] = 4,
        amplitude: _Int = 8,
        scale: Sequence[_Int] = (3, 3, 3),
        drift: Sequence[_Int] = (0, 2),
        rect: Optional[Sequence[_Int]] = None,
        index_offset: _Int = 0,
        transparency: _Int = 0,
        color_key: _Int = 0,
        reserved_flag: _Int = 0,
    ) -> None: ...
    def render(
        self,
        frame: _Int,
        indices: npt.NDArray[np.uint8],
        palette: Union[npt.NDArray[np.uint32], npt.NDArray[np.uint8]],
        background: Optional[npt.NDArray[np.uint32]] = None,
        out: Optional[npt.NDArray[np.uint32]] = None,
    ) -> npt.NDArray[np.uint32]: ...

class Displacement:
    """The displacement effect: every pixel moved by two animated noise fields."""

    seed: int
    type: int
    octaves: int
    amplitude: Tuple[int, int]
    offset: Tuple[int, int]
    drift: Tuple[int, int, int, int]
    scale: Tuple[int, int, int, int, int, int]
    rect: _Rect
    def __init__(
        self,
        seed: _Int = 7,
        type: _Int = 18,
        octaves: Optional[_Int] = 3,
        amplitude: Union[_Int, Sequence[_Int]] = (6, 6),
        offset: Union[_Int, Sequence[_Int]] = (0, 0),
        drift: Sequence[_Int] = (1, 0, 0, 1),
        scale: Sequence[_Int] = (5, 5, 4, 5, 5, 4),
        rect: Optional[Sequence[_Int]] = None,
    ) -> None: ...
    def render(
        self,
        frame: _Int,
        image: npt.NDArray[np.uint32],
        out: Optional[npt.NDArray[np.uint32]] = None,
    ) -> npt.NDArray[np.uint32]: ...

from collections.abc import Callable, Sequence
from os import PathLike
from typing import Final, NotRequired, TypedDict

import numpy as np
import numpy.typing as npt

__version__: Final[str]
MODES: Final[tuple[str, ...]]

_Picture = npt.NDArray[np.bool_] | npt.NDArray[np.uint8] | npt.NDArray[np.int32]

class _Fit(TypedDict):
    value: float | None
    stderr: float | None
    r_min: float | None
    r_max: float | None

class _Statistics(TypedDict):
    width: int
    height: int
    radius: float
    particles: int
    radius_of_gyration: float
    dimension_mass_radius: _Fit
    dimension_box_counting: _Fit
    dimension_growth: NotRequired[_Fit]

class Cluster:
    @property
    def pixels(self) -> npt.NDArray[np.bool_]: ...
    @property
    def arrivals(self) -> npt.NDArray[np.int32] | None: ...
    @property
    def radius(self) -> float: ...
    @property
    def particles(self) -> int: ...
    @property
    def rng_seed(self) -> int | None: ...
    def stats(self) -> _Statistics: ...
    def save(self, path: str | PathLike[str]) -> None: ...

def grow(
    *,
    size: tuple[int, int] | None = None,
    seeds: Sequence[str] | None = None,
    picture: _Picture | None = None,
    mode: str = "circular-true",
    compensator: bool = False,
    threads: int = 1,
    rng_seed: int | None = None,
    particles: int | None = None,
    radius: float | None = None,
    seconds: float | None = None,
    walk: str = "jumps",
    stickiness: float = 1.0,
    neighbours: int = 8,
    law_cache: str | PathLike[str] | None = None,
    progress: Callable[[int], object] | None = None,
) -> Cluster: ...
def load(path: str | PathLike[str]) -> Cluster: ...
def stats(array_or_path: _Picture | str | PathLike[str] | Cluster) -> _Statistics: ...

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

class _OffLatticeStatistics(TypedDict):
    model: str
    dimensions: NotRequired[int]
    particles: int
    radius: float
    radius_of_gyration: NotRequired[float]
    dimension_mass_radius: _Fit
    dimension_growth: _Fit

class Cluster:
    @property
    def pixels(self) -> npt.NDArray[np.bool_] | None: ...
    @property
    def arrivals(self) -> npt.NDArray[np.int32] | None: ...
    @property
    def points(self) -> npt.NDArray[np.float64] | None: ...
    @property
    def parents(self) -> npt.NDArray[np.int64] | None: ...
    @property
    def radius(self) -> float: ...
    @property
    def particles(self) -> int: ...
    @property
    def rng_seed(self) -> int | None: ...
    def stats(self) -> _Statistics | _OffLatticeStatistics: ...
    def save(self, path: str | PathLike[str]) -> None: ...

def grow(
    *,
    model: str = "lattice",
    size: tuple[int, int] | None = None,
    picture: _Picture | None = None,
    seeds: Sequence[str] | None = None,
    mode: str | None = None,
    compensator: bool = False,
    threads: int = 1,
    walk: str | None = None,
    stickiness: float = 1.0,
    neighbours: int | None = None,
    rng_seed: int | None = None,
    law_cache: str | PathLike[str] | None = None,
    dimensions: int | None = None,
    rebound: float | None = None,
    contact_tolerance: float | None = None,
    particles: int | None = None,
    radius: float | None = None,
    seconds: float | None = None,
    checkpoint: str | PathLike[str] | None = None,
    every: str | None = None,
    resume: str | PathLike[str] | None = None,
    progress: Callable[[int], object] | None = None,
) -> Cluster: ...
def load(path: str | PathLike[str]) -> Cluster: ...
def stats(array_or_path: _Picture | str | PathLike[str] | Cluster) -> _Statistics | _OffLatticeStatistics: ...

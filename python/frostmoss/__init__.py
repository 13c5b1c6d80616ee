"""Diffusion-limited aggregation on a grid of pixels, numpy arrays in and out.

The engine of Frostmoss and frostmoss-cli as a Python module: grow() grows a cluster with the
options of `frostmoss-cli grow`, load() opens a picture, stats() measures one; a Cluster gives its
pixels and arrival order as numpy arrays, its measures and fractal dimensions, and saves itself as
the tool writes its pictures.

    >>> import frostmoss
    >>> cluster = frostmoss.grow(size=(512, 512), particles=20000, rng_seed=1)
    >>> cluster.stats()["dimension_mass_radius"]["value"]   # about 1.6
"""

from ._frostmoss import MODES, Cluster, __version__, grow, load, stats

Cluster.__module__ = __name__

__all__ = ["MODES", "Cluster", "grow", "load", "stats"]

#!/usr/bin/env python3
"""Grows an ensemble of DLA clusters, one random seed each, across this machine's cores, and prints
the mean fractal dimension (by mass against radius) with its standard error.

    python3 examples/ensemble.py                          # 20 clusters, seeds 1 to 20
    python3 examples/ensemble.py --runs 50 --first-seed 101 --size 2048 --particles 100000

Each cluster gives one line, its seed and its dimension, as it is done; the summary line begins
with '#'. The lines of several such runs, on other machines or as the tasks of a job array, make
one ensemble again:

    python3 examples/ensemble.py --summarise results/*.txt

grow lets the GIL go while its workers run, so a thread per core is all it takes here.
"""

import argparse
import concurrent.futures
import math
import os
import statistics
import sys

import frostmoss


def dimension(seed: int, size: int, particles: int) -> float:
    cluster = frostmoss.grow(size=(size, size), particles=particles, rng_seed=seed)
    return cluster.stats()["dimension_mass_radius"]["value"]


def summary(dimensions: list[float]) -> str:
    mean = statistics.fmean(dimensions)
    error = statistics.stdev(dimensions) / math.sqrt(len(dimensions)) if len(dimensions) > 1 else math.nan
    return f"# mean dimension {mean:.4f} +/- {error:.4f} (standard error, {len(dimensions)} clusters)"


def grow_ensemble(arguments: argparse.Namespace) -> None:
    seeds = range(arguments.first_seed, arguments.first_seed + arguments.runs)
    dimensions = []
    with concurrent.futures.ThreadPoolExecutor(arguments.workers) as pool:
        futures = {pool.submit(dimension, seed, arguments.size, arguments.particles): seed for seed in seeds}
        for future in concurrent.futures.as_completed(futures):
            dimensions.append(future.result())
            print(futures[future], dimensions[-1], flush=True)
    print(summary(dimensions))


def summarise(files: list[str]) -> None:
    dimensions = []
    for name in files:
        with open(name) as lines:
            dimensions += [float(line.split()[1]) for line in lines if line.strip() and not line.startswith("#")]
    print(summary(dimensions))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=20, help="clusters to grow (default 20)")
    parser.add_argument("--first-seed", type=int, default=1, help="the first cluster's rng_seed (default 1)")
    parser.add_argument("--size", type=int, default=1024, help="the side of the square grid (default 1024)")
    parser.add_argument("--particles", type=int, default=20000, help="particles per cluster (default 20000)")
    parser.add_argument("--workers", type=int, default=len(os.sched_getaffinity(0)),
                        help="clusters grown at once (default: the cores this process may use)")
    parser.add_argument("--summarise", nargs="+", metavar="FILE", help="put earlier outputs together instead")
    arguments = parser.parse_args()
    if arguments.summarise:
        summarise(arguments.summarise)
    else:
        grow_ensemble(arguments)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Does grow from Python cost what frostmoss-cli grow costs, and how long does .pixels take?

1. The same work on both sides: a cluster with the same options and seed, one worker, written to a
   32-bit BMP. The tool's side is its whole process; Python's side is frostmoss.grow and
   Cluster.save. The two are run in turns, ROUNDS times per mode, because the speed of a shared
   machine drifts over minutes; the median of the ratios is the figure to read.
2. Cluster.pixels of a 16384 x 16384 cluster (grown once, then copied into fresh clusters so that
   each round makes the array anew), beside numpy's own making of an array of that shape.

Everything runs pinned to one core (--cpu, default 0): this process, its workers and the tool.
The module is imported from the build folder's python/, beside the tool it is compared with.

    python3 bench/compare-python.py [--build DIR] [--rounds N] [--cpu N] [--side PIXELS] [MODE...]
"""

import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

SIDE = 1024
PARTICLES = 40000
SEED = 2024


def timed(action) -> float:
    began = time.perf_counter()
    action()
    return time.perf_counter() - began


def compare_grow(tool: str, modes: list[str], rounds: int, folder: pathlib.Path) -> None:
    print(f"grow {SIDE}x{SIDE}, {PARTICLES} particles, rng seed {SEED}, one worker, written as BMP")
    print(f"{'mode':<14} {'tool/s':>8} {'python/s':>9} {'python/tool':>12}")
    for mode in modes:
        ratios = []
        for _ in range(rounds):
            out = folder / "tool.bmp"
            tool_time = timed(lambda: subprocess.run(
                [tool, "grow", "--size", f"{SIDE}x{SIDE}", "--mode", mode, "--particles", str(PARTICLES),
                 "--rng-seed", str(SEED), "--out", str(out)], check=True, stdout=subprocess.DEVNULL))
            python_time = timed(lambda: frostmoss.grow(
                size=(SIDE, SIDE), mode=mode, particles=PARTICLES, rng_seed=SEED).save(folder / "python.bmp"))
            if (folder / "python.bmp").read_bytes() != out.read_bytes():
                sys.exit(f"compare-python.py: the two sides grew different clusters in mode {mode}")
            ratios.append(python_time / tool_time)
            print(f"{mode:<14} {tool_time:8.3f} {python_time:9.3f} {ratios[-1]:12.3f}")
        print(f"{mode:<14} {'median':>18} {statistics.median(ratios):12.3f}\n")


def time_pixels(side: int, rounds: int) -> None:
    """Each round makes .pixels of a fresh copy of the cluster and, in turns before or after it, a
    numpy array of the same shape (np.ones): most of the cost of either can be the system's
    providing the fresh memory, which the second figure shows apart."""
    import numpy as np
    began = time.perf_counter()
    grown = frostmoss.grow(size=(side, side), mode="uniform", particles=200000, rng_seed=SEED)
    print(f".pixels of a {side} x {side} cluster ({grown.particles} particles, grown in "
          f"{time.perf_counter() - began:.1f} s), and np.ones of its shape")
    picture = grown.pixels
    del grown
    pixels, ones = [], []
    for round in range(rounds):
        fresh = frostmoss.grow(picture=picture, particles=0)
        sides = [lambda: pixels.append(timed(lambda: fresh.pixels)),
                 lambda: ones.append(timed(lambda: np.ones(picture.shape, bool)))]
        for side_of_round in sides if round % 2 == 0 else sides[::-1]:
            side_of_round()
        del fresh
        print(f"  .pixels {pixels[-1]:.3f} s   np.ones {ones[-1]:.3f} s")
    print(f"  median .pixels {statistics.median(pixels):.3f} s, np.ones {statistics.median(ones):.3f} s")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=pathlib.Path(__file__).resolve().parent.parent / "build")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--cpu", type=int, default=0)
    parser.add_argument("--side", type=int, default=16384, help="the side of the cluster whose pixels are timed")
    parser.add_argument("modes", nargs="*", default=["uniform", "boundary", "circular-true", "circular-fast"])
    arguments = parser.parse_args()
    tool = os.path.join(arguments.build, "tools", "cli", "frostmoss-cli")
    if not os.access(tool, os.X_OK):
        sys.exit(f"compare-python.py: {tool} is not built")
    sys.path.insert(0, os.path.join(arguments.build, "python"))
    global frostmoss
    import frostmoss
    os.sched_setaffinity(0, {arguments.cpu})  # the tool and the workers inherit it
    with tempfile.TemporaryDirectory() as folder:
        compare_grow(tool, arguments.modes, arguments.rounds, pathlib.Path(folder))
    time_pixels(arguments.side, arguments.rounds)


if __name__ == "__main__":
    main()

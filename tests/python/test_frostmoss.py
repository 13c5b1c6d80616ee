"""Tests of the Python module frostmoss: its errors against frostmoss-cli's, runs and measures that
equal the tool's on the lattice and off it, arrays in and out, runs beside other threads, Ctrl+C,
and its documentation."""

import ast
import concurrent.futures
import json
import os
import pathlib
import pydoc
import re
import signal
import struct
import subprocess
import tempfile
import threading
import time
import unittest
import xml.etree.ElementTree

import numpy as np

import frostmoss

CLI = os.environ["FROSTMOSS_CLI"]


def run_cli(*args: str) -> subprocess.CompletedProcess:
    return subprocess.run([CLI, *args], capture_output=True, text=True, check=False)


def cli_error(command: str, *args: str) -> str:
    """The text of the one error line that `frostmoss-cli COMMAND ARGS` fails with."""
    result = run_cli(command, *args)
    assert result.returncode in (1, 2), (args, result)
    prefix = f"frostmoss-cli {command}: "
    line = result.stderr
    assert line.startswith(prefix) and line.endswith("\n"), line
    return line[len(prefix):-1].removesuffix(f" (try 'frostmoss-cli {command} --help')")


def live_threads() -> set[str]:
    """The threads of this process, the engine's workers among them."""
    return set(os.listdir("/proc/self/task"))


def threads_left_since(before: set[str]) -> set[str]:
    """The threads that were not there before, given the moment that the system takes to clear
    away a thread that was joined."""
    for _ in range(200):
        left = live_threads() - before
        if not left:
            break
        time.sleep(0.01)
    return left


class ScratchTest(unittest.TestCase):
    def setUp(self) -> None:
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = pathlib.Path(folder.name)

    def path(self, name: str) -> str:
        return str(self.folder / name)


# The command line's options and grow's arguments of the same meaning.
PYTHON_NAMES = {"--size": "size", "--seed": "seeds", "--mode": "mode", "--walk": "walk", "--threads": "threads",
                "--stickiness": "stickiness", "--neighbours": "neighbours", "--radius": "radius", "--seconds": "seconds",
                "--particles": "particles", "--rng-seed": "rng_seed", "--compensator": "compensator",
                "--law-cache": "law_cache", "--model": "model", "--rebound": "rebound",
                "--contact-tolerance": "contact_tolerance", "--dimensions": "dimensions",
                "--checkpoint": "checkpoint", "--every": "every", "--resume": "resume"}


def in_python_names(text: str) -> str:
    """A message of the command line's, in the names of grow's arguments."""
    return re.sub(r"(?<![a-z-])--[a-z-]+", lambda m: PYTHON_NAMES.get(m.group(0), m.group(0)), text)


class Errors(ScratchTest):
    def test_grow_fails_as_the_tool_does_in_its_own_names(self) -> None:
        # Python's arguments and the command line's options that mean the same.
        cases = [
            (dict(threads=0, particles=1), ["--threads", "0", "--particles", "1"]),
            (dict(threads=2**70, particles=1), ["--threads", str(2**70), "--particles", "1"]),
            (dict(size=(5, 512), particles=1), ["--size", "5x512", "--particles", "1"]),
            (dict(size=(512, 2**40), particles=1), ["--size", f"512x{2**40}", "--particles", "1"]),
            (dict(seeds=["circle"], particles=1), ["--seed", "circle", "--particles", "1"]),
            (dict(seeds=["point", "random:-1"], particles=1), ["--seed", "point", "--seed", "random:-1", "--particles", "1"]),
            (dict(mode="spiral", particles=1), ["--mode", "spiral", "--particles", "1"]),
            (dict(walk="leaps", particles=1), ["--walk", "leaps", "--particles", "1"]),
            (dict(stickiness=0, particles=1), ["--stickiness", "0", "--particles", "1"]),
            (dict(stickiness=float("nan"), particles=1), ["--stickiness", "nan", "--particles", "1"]),
            (dict(neighbours=6, particles=1), ["--neighbours", "6", "--particles", "1"]),
            (dict(radius=-1.5), ["--radius", "-1.5"]),
            (dict(seconds=0.0), ["--seconds", "0"]),
            (dict(particles=-1), ["--particles", "-1"]),
            (dict(particles=1, rng_seed=-1), ["--particles", "1", "--rng-seed", "-1"]),
            (dict(particles=1, rng_seed=2**64), ["--particles", "1", "--rng-seed", str(2**64)]),
            (dict(), []),
            (dict(compensator=True, particles=1), ["--compensator", "--particles", "1"]),
            (dict(mode="unbounded", compensator=True, particles=1),
             ["--mode", "unbounded", "--compensator", "--particles", "1"]),
            (dict(size=(100, 80), radius=46), ["--size", "100x80", "--radius", "46"]),
            (dict(mode="uniform", compensator=True, radius=256), ["--mode", "uniform", "--compensator", "--radius", "256"]),
            (dict(seeds=["random:0"], seconds=1), ["--seed", "random:0", "--seconds", "1"]),
            (dict(seeds=["circle:300"], particles=10), ["--seed", "circle:300", "--particles", "10"]),
            (dict(model="spiral", particles=1), ["--model", "spiral", "--particles", "1"]),
            (dict(model="off-lattice"), ["--model", "off-lattice"]),
            # Each model refuses the other one's options.
            (dict(model="off-lattice", mode="uniform", particles=1), ["--model", "off-lattice", "--mode", "uniform", "--particles", "1"]),
            (dict(model="off-lattice", seeds=["point"], particles=1), ["--model", "off-lattice", "--seed", "point", "--particles", "1"]),
            (dict(model="off-lattice", size=(100, 100), particles=1), ["--model", "off-lattice", "--size", "100x100", "--particles", "1"]),
            (dict(model="off-lattice", compensator=True, particles=1), ["--model", "off-lattice", "--compensator", "--particles", "1"]),
            (dict(model="off-lattice", walk="steps", particles=1), ["--model", "off-lattice", "--walk", "steps", "--particles", "1"]),
            (dict(model="off-lattice", neighbours=4, particles=1), ["--model", "off-lattice", "--neighbours", "4", "--particles", "1"]),
            (dict(model="off-lattice", law_cache="none", particles=1), ["--model", "off-lattice", "--law-cache", "none", "--particles", "1"]),
            (dict(rebound=0.5, particles=1), ["--rebound", "0.5", "--particles", "1"]),
            (dict(contact_tolerance=1e-4, particles=1), ["--contact-tolerance", "1e-4", "--particles", "1"]),
            (dict(model="off-lattice", rebound=0, particles=1), ["--model", "off-lattice", "--rebound", "0", "--particles", "1"]),
            (dict(model="off-lattice", contact_tolerance=0.01, particles=1),
             ["--model", "off-lattice", "--contact-tolerance", "0.01", "--particles", "1"]),
            (dict(model="off-lattice", stickiness=1.5, particles=1), ["--model", "off-lattice", "--stickiness", "1.5", "--particles", "1"]),
        ]
        for arguments, options in cases:
            with self.subTest(arguments=arguments):
                expected = in_python_names(cli_error("grow", "--out", self.path("out.png"), *options))
                with self.assertRaises(ValueError) as caught:
                    frostmoss.grow(**arguments)
                self.assertEqual(str(caught.exception), expected)
                self.assertNotIn("--", str(caught.exception))
        self.assertEqual(list(self.folder.iterdir()), [])

    def test_errors_name_the_arguments(self) -> None:
        cases = [
            (dict(size=(0, 5), particles=1), "the width of size must be from 6 to 1048576, not 0"),
            (dict(particles=1, rng_seed=-1), "invalid seed '-1' for rng_seed (a whole number from 0 to 18446744073709551615)"),
            (dict(), "missing a stop condition: particles, radius or seconds"),
            (dict(mode="unbounded", compensator=True, particles=1),
             "compensator does not apply to mode unbounded, whose walkers come from infinity and may stick anywhere on the grid"),
            (dict(model="off-lattice", mode="uniform", particles=1), "mode means nothing off the lattice (model off-lattice)"),
            (dict(model="off-lattice", mode="circular-true", particles=1),
             "mode means nothing off the lattice (model off-lattice)"),
            (dict(model="off-lattice", neighbours=8, particles=1), "neighbours means nothing off the lattice (model off-lattice)"),
            (dict(rebound=0.1, particles=1), "rebound applies only with model off-lattice"),
            (dict(model="off-lattice", picture=np.ones((8, 8), bool), particles=1),
             "picture means nothing off the lattice (model off-lattice)"),
            (dict(contact_tolerance=1e-4, particles=1), "contact_tolerance applies only with model off-lattice"),
            (dict(model="continuum", particles=1), "invalid model 'continuum' for model (expected lattice or off-lattice)"),
        ]
        for arguments, expected in cases:
            with self.subTest(arguments=arguments):
                with self.assertRaises(ValueError) as caught:
                    frostmoss.grow(**arguments)
                self.assertEqual(str(caught.exception), expected)

    def test_a_grid_that_does_not_fit_is_a_memory_error(self) -> None:
        expected = cli_error("grow", "--out", self.path("out.png"), "--size", "1048576x1048576", "--seconds", "1")
        self.assertEqual(expected, "Out of memory")
        with self.assertRaisesRegex(MemoryError, "^Out of memory$"):
            frostmoss.grow(size=(1048576, 1048576), seconds=1)

    def test_files_fail_with_the_tools_texts(self) -> None:
        junk = self.path("junk.bmp")
        pathlib.Path(junk).write_bytes(b"BM not a bitmap at all")
        missing = self.path("missing.png")
        unwritable = "/nonexistent-folder/x.png"
        cluster = frostmoss.grow(size=(16, 16), particles=0)
        valid = self.path("valid.bmp")
        cluster.save(valid)
        # A picture cut short says where it ends, as the tool says it.
        whole, short = self.path("whole.png"), self.path("short.png")
        cluster.save(whole)
        pathlib.Path(short).write_bytes(pathlib.Path(whole).read_bytes()[:-20])
        self.assertIn("Stream read error: the file ends after ", cli_error("stats", short))
        # Particle logs that are none, or whose discs make no cluster.
        logs = {"header.csv": "index,x,y\n0,0,0\n", "apart.csv": "index,x,y,parent\n0,0,0,-1\n1,0.5,0,0\n",
                "overlap.csv": "index,x,y,parent\n0,0,0,-1\n1,1,0,0\n2,0.8,0.6,0\n"}
        for name, text in logs.items():
            pathlib.Path(self.path(name)).write_text(text)
        np.save(self.path("pixels.npy"), np.zeros((3, 3), np.int32))
        bad_logs = [self.path(name) for name in [*logs, "pixels.npy", "missing.csv"]]
        discs = frostmoss.grow(model="off-lattice", particles=0)
        cases = [
            (lambda: frostmoss.load(missing), OSError, cli_error("stats", missing)),
            (lambda: frostmoss.load(junk), OSError, cli_error("stats", junk)),
            (lambda: frostmoss.load(short), OSError, cli_error("stats", short)),
            (lambda: frostmoss.stats(pathlib.Path(junk)), OSError, cli_error("stats", junk)),
            (lambda: cluster.save(self.path("x.jpg")), ValueError, cli_error("convert", junk, self.path("x.jpg"))),
            (lambda: cluster.save(unwritable), OSError, cli_error("convert", valid, unwritable)),
            *[(lambda log=log: frostmoss.load(log), OSError, cli_error("stats", log)) for log in bad_logs],
            (lambda: frostmoss.stats(bad_logs[1]), OSError, cli_error("stats", bad_logs[1])),
            (lambda: discs.save(self.path("x.bmp")), ValueError,
             f"cannot tell the format of '{self.path('x.bmp')}' from its name (use .png, .svg, .csv or .npy)"),
        ]
        for index, (action, kind, expected) in enumerate(cases):
            with self.subTest(case=index, expected=expected):
                with self.assertRaises(kind) as caught:
                    action()
                self.assertEqual(str(caught.exception), expected)

    def test_arguments_of_the_wrong_kind_or_shape(self) -> None:
        cases = [
            (dict(picture=np.zeros((8, 8))), TypeError, "picture must be an array of bool, uint8 or int32, not float64"),
            (dict(picture=[[1, 0], [0, 0]]), TypeError, "picture must be a numpy array of bool, uint8 or int32, not list"),
            (dict(picture=np.ones((3, 3, 3), bool)), ValueError,
             "picture must be a 2-D array of at least 1 x 1 pixels, not one of shape (3, 3, 3)"),
            (dict(picture=np.ones((0, 5), bool)), ValueError,
             "picture must be a 2-D array of at least 1 x 1 pixels, not one of shape (0, 5)"),
            (dict(picture=np.ones((8, 8), bool), size=(8, 8)), ValueError,
             "size and picture cannot be combined: a picture keeps its size"),
            (dict(size=512), TypeError, "size must be a pair (width, height) of ints"),
            (dict(size=(512.0, 512)), TypeError, "the width of size must be an int, not float"),
            (dict(seeds="point"), TypeError, 'seeds must be a list of figures such as ["point", "circle:40"]'),
            (dict(seeds=[3]), TypeError, "each of seeds must be a str, not int"),
            (dict(mode=3), TypeError, "mode must be a str, not int"),
            (dict(model=None), TypeError, "model must be a str, not NoneType"),
            (dict(model="off-lattice", rebound="far"), TypeError, "rebound must be a float, not str"),
            (dict(threads="2"), TypeError, "threads must be an int, not str"),
            (dict(particles=True), TypeError, "particles must be an int, not bool"),
            (dict(size=(False, 512)), TypeError, "the width of size must be an int, not bool"),
            (dict(stickiness="1"), TypeError, "stickiness must be a float, not str"),
            (dict(progress=5), TypeError, "progress must be callable, not int"),
        ]
        for arguments, kind, expected in cases:
            with self.subTest(arguments=arguments):
                with self.assertRaises(kind) as caught:
                    frostmoss.grow(**{"particles": 1, **arguments})
                self.assertEqual(str(caught.exception), expected)
        with self.assertRaisesRegex(TypeError, "^array_or_path must be a str or os.PathLike, not int$"):
            frostmoss.stats(42)
        with self.assertRaises(TypeError):
            frostmoss.grow(None)  # every argument is a keyword


class SameAsTheTool(ScratchTest):
    """With one thread and the same seed, grow gives what frostmoss-cli grow gives, file for file."""

    def assert_same_files(self, cluster: frostmoss.Cluster, options: list[str]) -> None:
        for extension in ("bmp", "png"):
            tool, ours = self.path("tool." + extension), self.path("ours." + extension)
            result = run_cli("grow", "--out", tool, *options)
            self.assertEqual(result.returncode, 0, result.stderr)
            cluster.save(ours)
            self.assertEqual(pathlib.Path(ours).read_bytes(), pathlib.Path(tool).read_bytes(), extension)

    def test_fixed_seed_grows_the_tools_picture_and_arrival_order(self) -> None:
        for mode, walk, neighbours in (("circular-fast", "jumps", 8), ("circular-fast", "steps", 8),
                                       ("unbounded", "jumps", 8), ("uniform", "jumps", 4)):
            with self.subTest(mode=mode, walk=walk, neighbours=neighbours):
                cluster = frostmoss.grow(size=(128, 96), seeds=["random:4", "circle:10"], mode=mode,
                                         particles=400, stickiness=0.5, walk=walk, neighbours=neighbours,
                                         rng_seed=42)
                options = ["--size", "128x96", "--seed", "random:4", "--seed", "circle:10", "--mode", mode,
                           "--particles", "400", "--stickiness", "0.5", "--walk", walk,
                           "--neighbours", str(neighbours), "--rng-seed", "42"]
                self.assert_same_files(cluster, options)
                log = self.path("log.npy")
                run_cli("grow", "--out", self.path("with-log.bmp"), "--particles-out", log, *options)
                logged = np.load(log)
                np.testing.assert_array_equal(logged[:, 0], np.arange(400))
                np.testing.assert_array_equal(cluster.arrivals, logged[:, 1:])
                self.assertEqual(cluster.rng_seed, 42)

    def test_law_cache_is_accepted_and_unused(self) -> None:
        laws = pathlib.Path(self.path("laws"))
        first = frostmoss.grow(size=(96, 96), mode="unbounded", particles=200, rng_seed=7, law_cache=laws)
        self.assertFalse(laws.exists())
        again = frostmoss.grow(size=(96, 96), mode="unbounded", particles=200, rng_seed=7, law_cache=str(laws))
        alone = frostmoss.grow(size=(96, 96), mode="unbounded", particles=200, rng_seed=7, law_cache="none")
        np.testing.assert_array_equal(again.pixels, first.pixels)
        np.testing.assert_array_equal(alone.pixels, first.pixels)

    def test_unbounded_canvas_grows_with_the_cluster(self) -> None:
        cluster = frostmoss.grow(size=(16, 16), mode="unbounded", particles=1500, rng_seed=3)
        height, width = cluster.pixels.shape
        self.assertGreater(width, 100)
        self.assertEqual(int(cluster.pixels.sum()), 1501)
        self.assertTrue(cluster.pixels[height // 2, width // 2], "the seed stays in the centre")
        self.assertEqual(cluster.stats()["width"], width)

    def test_picture_grows_as_the_tool_grows_the_opened_file(self) -> None:
        picture = np.zeros((90, 120), np.uint8)
        picture[-1, :] = 1
        picture[30:33, 50:53] = 200
        opened = self.path("start.png")
        frostmoss.grow(picture=picture, particles=0).save(opened)
        cluster = frostmoss.grow(picture=picture, seeds=["point"], mode="uniform", particles=300, rng_seed=5)
        self.assert_same_files(cluster, ["--open", opened, "--seed", "point", "--mode", "uniform",
                                         "--particles", "300", "--rng-seed", "5"])

    def test_measures_are_the_tools(self) -> None:
        cluster = frostmoss.grow(size=(300, 300), particles=3000, rng_seed=3, threads=2)
        picture, log = self.path("c.png"), self.path("c.csv")
        cluster.save(picture)
        np.savetxt(log, np.column_stack([np.arange(len(cluster.arrivals)), cluster.arrivals]), fmt="%d",
                   delimiter=",", header="index,x,y", comments="")

        def tool(*args: str) -> dict:
            result = run_cli("stats", "--json", picture, *args)
            self.assertEqual(result.returncode, 0, result.stderr)
            return json.loads(result.stdout)

        with_growth = tool("--particles", log)
        self.assertIn("dimension_growth", with_growth)
        self.assertEqual(cluster.stats(), with_growth)
        plain = tool()
        self.assertEqual(frostmoss.stats(picture), plain)
        self.assertEqual(frostmoss.stats(cluster.pixels), plain)
        self.assertEqual(frostmoss.stats(frostmoss.load(picture)), plain)


class OffLatticeDrawings(ScratchTest):
    """The tool's off-lattice SVG, read back by a real XML parser."""

    def test_svg_holds_a_line_or_a_disc_for_each_particle(self) -> None:
        svg = "{http://www.w3.org/2000/svg}"
        for style, element, count in (("tree", "line", 300), ("discs", "circle", 301)):
            with self.subTest(style=style):
                drawing = self.path(style + ".svg")
                result = run_cli("grow", "--model", "off-lattice", "--particles", "300", "--rng-seed", "6",
                                 "--svg", style, "--out", drawing)
                self.assertEqual(result.returncode, 0, result.stderr)
                root = xml.etree.ElementTree.parse(drawing).getroot()
                self.assertEqual(root.tag, svg + "svg")
                self.assertEqual(len(root.findall(".//" + svg + element)), count)
                width, height = (float(v) for v in root.get("viewBox").split()[2:])
                self.assertTrue(10 < width < 200 and 10 < height < 200, (width, height))


class OffLattice(ScratchTest):
    """grow(model="off-lattice"): discs of diameter 1 in the plane, as arrays, files and measures."""

    OPTIONS = ["--model", "off-lattice", "--particles", "300", "--rng-seed", "11"]

    @classmethod
    def setUpClass(cls) -> None:
        cls.cluster = frostmoss.grow(model="off-lattice", particles=300, rng_seed=11, threads=1)

    def test_points_and_parents_make_a_tree_of_touching_discs(self) -> None:
        points, parents = self.cluster.points, self.cluster.parents
        self.assertEqual((points.dtype, points.shape), (np.dtype(np.float64), (301, 2)))
        self.assertEqual((parents.dtype, parents.shape), (np.dtype(np.int64), (301,)))
        self.assertEqual((self.cluster.particles, self.cluster.rng_seed, self.cluster.arrivals), (300, 11, None))
        np.testing.assert_array_equal(points[0], [0, 0])
        self.assertEqual(parents[0], -1)
        self.assertTrue(((parents[1:] >= 0) & (parents[1:] < np.arange(1, 301))).all())
        np.testing.assert_allclose(np.linalg.norm(points[1:] - points[parents[1:]], axis=1), 1, atol=1e-6)
        apart = np.linalg.norm(points[:, None] - points[None], axis=2) + 2 * np.eye(301)
        self.assertGreater(apart.min(), 1 - 1e-6)  # no two discs overlap
        self.assertAlmostEqual(self.cluster.radius, np.hypot(points[:, 0], points[:, 1]).max(), places=9)
        for array in (points, parents):
            with self.assertRaises(ValueError):
                array[0] = 1
        self.assertIn("off-lattice, 300 particles", repr(self.cluster))

    def test_a_seed_repeats_the_cluster_that_the_tool_grows(self) -> None:
        again = frostmoss.grow(model="off-lattice", particles=300, rng_seed=11)
        np.testing.assert_array_equal(again.points, self.cluster.points)
        np.testing.assert_array_equal(again.parents, self.cluster.parents)
        other = frostmoss.grow(model="off-lattice", particles=300, rng_seed=12)
        self.assertFalse(np.array_equal(other.points, self.cluster.points))
        for picture, log in (("png", "csv"), ("svg", "npy")):
            tool_files = [self.path("tool." + picture), self.path("tool." + log)]
            result = run_cli("grow", *self.OPTIONS, "--out", tool_files[0], "--particles-out", tool_files[1])
            self.assertEqual(result.returncode, 0, result.stderr)
            for tool in tool_files:
                ours = self.path("ours" + pathlib.Path(tool).suffix)
                self.cluster.save(ours)
                self.assertEqual(pathlib.Path(ours).read_bytes(), pathlib.Path(tool).read_bytes(), tool)
        result = run_cli("stats", "--json", self.path("tool.csv"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.cluster.stats(), json.loads(result.stdout))
        self.assertEqual(frostmoss.stats(self.path("tool.npy")), json.loads(result.stdout))

    def test_a_saved_log_loads_as_the_same_cluster(self) -> None:
        for extension in ("csv", "npy"):
            with self.subTest(extension=extension):
                log = pathlib.Path(self.path("log." + extension))
                self.cluster.save(log)
                opened = frostmoss.load(log)
                np.testing.assert_array_equal(opened.points, self.cluster.points)
                np.testing.assert_array_equal(opened.parents, self.cluster.parents)
                np.testing.assert_array_equal(opened.pixels, self.cluster.pixels)
                self.assertEqual((opened.particles, opened.radius, opened.rng_seed),
                                 (self.cluster.particles, self.cluster.radius, None))
                self.assertEqual(opened.stats(), self.cluster.stats())

    def test_the_svg_joins_each_particle_to_its_parent(self) -> None:
        drawing = self.path("tree.svg")
        self.cluster.save(drawing)
        svg = "{http://www.w3.org/2000/svg}"
        lines = xml.etree.ElementTree.parse(drawing).getroot().findall(".//" + svg + "line")
        self.assertEqual(len(lines), 300)
        ends = np.array([[float(line.get(end)) for end in ("x1", "y1", "x2", "y2")] for line in lines])
        points, parents = self.cluster.points, self.cluster.parents
        np.testing.assert_allclose(ends[:, :2], points[parents[1:]], atol=5e-4)  # three decimals
        np.testing.assert_allclose(ends[:, 2:], points[1:], atol=5e-4)

    def test_pixels_are_black_where_a_disc_covers_their_centre(self) -> None:
        pixels, points = self.cluster.pixels, self.cluster.points
        # One pixel a diameter, from 2.5 diameters left of and above the leftmost and topmost centres.
        left, top = (points - 0.5 - 2).min(axis=0)
        right, bottom = (points + 0.5 + 2).max(axis=0)
        self.assertEqual((pixels.dtype, pixels.shape), (np.dtype(bool), (np.ceil(bottom - top), np.ceil(right - left))))
        x, y = points[:, 0] - left, points[:, 1] - top
        columns, rows = np.floor(x).astype(int), np.floor(y).astype(int)  # the pixel nearest each centre
        covered = (columns + 0.5 - x) ** 2 + (rows + 0.5 - y) ** 2 <= 0.25
        expected = np.zeros_like(pixels)
        expected[rows[covered], columns[covered]] = True
        np.testing.assert_array_equal(pixels, expected)
        # About pi/4 of a pixel a disc.
        self.assertTrue(0.6 * 301 < np.count_nonzero(pixels) < 0.95 * 301, np.count_nonzero(pixels))
        picture = self.path("c.png")
        self.cluster.save(picture)
        width, height = struct.unpack(">II", pathlib.Path(picture).read_bytes()[16:24])
        self.assertEqual((height, width), pixels.shape)


class Spheres(ScratchTest):
    """grow(model="off-lattice", dimensions=3): spheres of diameter 1 in space, as arrays, files and measures."""

    OPTIONS = ["--model", "off-lattice", "--dimensions", "3", "--particles", "300", "--rng-seed", "11"]

    @classmethod
    def setUpClass(cls) -> None:
        cls.cluster = frostmoss.grow(model="off-lattice", dimensions=3, particles=300, rng_seed=11, threads=1)

    def test_points_and_parents_make_a_tree_of_touching_spheres(self) -> None:
        points, parents = self.cluster.points, self.cluster.parents
        self.assertEqual((points.dtype, points.shape), (np.dtype(np.float64), (301, 3)))
        self.assertEqual((parents.dtype, parents.shape), (np.dtype(np.int64), (301,)))
        self.assertEqual((self.cluster.particles, self.cluster.rng_seed, self.cluster.pixels), (300, 11, None))
        np.testing.assert_array_equal(points[0], [0, 0, 0])
        self.assertEqual(parents[0], -1)
        self.assertTrue(((parents[1:] >= 0) & (parents[1:] < np.arange(1, 301))).all())
        np.testing.assert_allclose(np.linalg.norm(points[1:] - points[parents[1:]], axis=1), 1, atol=1e-6)
        apart = np.linalg.norm(points[:, None] - points[None], axis=2) + 2 * np.eye(301)
        self.assertGreater(apart.min(), 1 - 1e-6)  # no two spheres overlap
        self.assertAlmostEqual(self.cluster.radius, np.linalg.norm(points, axis=1).max(), places=9)
        self.assertGreater(np.ptp(points[:, 2]), 3)  # not flat
        self.assertIn("off-lattice in space, 300 particles", repr(self.cluster))

    def test_a_seed_repeats_the_cluster_that_the_tool_grows(self) -> None:
        again = frostmoss.grow(model="off-lattice", dimensions=3, particles=300, rng_seed=11)
        np.testing.assert_array_equal(again.points, self.cluster.points)
        for extension in ("png", "ply", "obj", "csv", "npy"):
            with self.subTest(extension=extension):
                tool, ours = self.path("tool." + extension), self.path("ours." + extension)
                result = run_cli("grow", *self.OPTIONS, "--out", tool)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.cluster.save(ours)
                self.assertEqual(pathlib.Path(ours).read_bytes(), pathlib.Path(tool).read_bytes())
        result = run_cli("stats", "--json", self.path("tool.npy"))
        self.assertEqual(result.returncode, 0, result.stderr)
        stats = self.cluster.stats()
        self.assertEqual(stats, json.loads(result.stdout))
        self.assertEqual((stats["dimensions"], stats["particles"]), (3, 301))
        self.assertEqual(frostmoss.stats(self.path("tool.npy")), stats)

    def test_a_saved_log_loads_as_the_same_cluster(self) -> None:
        for extension in ("csv", "npy"):
            with self.subTest(extension=extension):
                log = self.path("log." + extension)
                self.cluster.save(log)
                opened = frostmoss.load(log)
                np.testing.assert_array_equal(opened.points, self.cluster.points)
                np.testing.assert_array_equal(opened.parents, self.cluster.parents)
                self.assertEqual((opened.particles, opened.radius, opened.rng_seed),
                                 (self.cluster.particles, self.cluster.radius, None))

    def test_refuses_the_files_and_arguments_of_the_plane(self) -> None:
        discs = frostmoss.grow(model="off-lattice", particles=5)
        for name, cluster, says in (
                ("d.ply", discs, "PLY and OBJ files hold clusters of spheres"),
                ("d.obj", discs, "PLY and OBJ files hold clusters of spheres"),
                ("s.svg", self.cluster, "a .svg draws discs in the plane, not spheres")):
            with self.subTest(name=name):
                with self.assertRaisesRegex(ValueError, re.escape(says)):
                    cluster.save(self.path(name))
                self.assertFalse(os.path.exists(self.path(name)))
        with self.assertRaisesRegex(ValueError, "dimensions must be from 2 to 3, not 4"):
            frostmoss.grow(model="off-lattice", dimensions=4, particles=1)
        with self.assertRaisesRegex(ValueError, "dimensions applies only with model off-lattice"):
            frostmoss.grow(dimensions=3, particles=1)
        log = self.path("discs.csv")
        discs.save(log)
        result = run_cli("grow", *self.OPTIONS, "--open", log, "--out", self.path("x.npy"))
        self.assertEqual(result.returncode, 1)
        self.assertIn(log + ": a log of discs in the plane, not of spheres", result.stderr)


class Checkpoints(ScratchTest):
    """grow(checkpoint=..., resume=...): a run that goes on grows the cluster of the run that never stopped."""

    def test_a_resumed_run_grows_the_cluster_of_one_that_never_stopped(self) -> None:
        picture = np.zeros((100, 120), dtype=bool)
        picture[50, 60] = True  # a canvas that a picture fixes stays fixed as the run goes on
        for arguments in ({"mode": "unbounded", "size": (32, 32)}, {"mode": "unbounded", "picture": picture},
                          {"model": "off-lattice"}):
            with self.subTest(sorted(arguments)):
                whole = frostmoss.grow(particles=900, rng_seed=4, **arguments)
                checkpoint = self.path("run.ckpt")
                first = frostmoss.grow(particles=250, rng_seed=4, checkpoint=checkpoint, every="1h", **arguments)
                self.assertEqual(first.particles, whole.particles - 650)
                rest = frostmoss.grow(resume=pathlib.Path(checkpoint), particles=650)
                np.testing.assert_array_equal(rest.points, whole.points)
                self.assertEqual((rest.particles, rest.rng_seed), (whole.particles, 4))
                if "mode" in arguments:
                    self.assertEqual(rest.pixels.shape, whole.pixels.shape)
                    np.testing.assert_array_equal(rest.pixels, whole.pixels)
                    np.testing.assert_array_equal(rest.arrivals, whole.arrivals)

    def test_resume_takes_the_runs_own_arguments_and_refuses_bad_files(self) -> None:
        checkpoint = self.path("run.ckpt")
        frostmoss.grow(particles=50, rng_seed=1, checkpoint=checkpoint)
        with self.assertRaisesRegex(ValueError, "^mode cannot be given with resume"):
            frostmoss.grow(resume=checkpoint, mode="uniform", particles=5)
        with self.assertRaisesRegex(ValueError, "^every applies only with checkpoint"):
            frostmoss.grow(particles=5, every="10m")
        data = bytearray(pathlib.Path(checkpoint).read_bytes())
        data[-1] ^= 1
        pathlib.Path(checkpoint).write_bytes(bytes(data))
        with self.assertRaisesRegex(OSError, re.escape(checkpoint) + ": the checkpoint is damaged"):
            frostmoss.grow(resume=checkpoint, particles=5)


class Arrays(unittest.TestCase):
    def setUp(self) -> None:
        # Far from the launch circle, so that no particle lands on an occupied pixel.
        self.cluster = frostmoss.grow(size=(240, 200), particles=800, rng_seed=9)

    def test_pixels_are_rows_of_columns_and_read_only(self) -> None:
        cluster = frostmoss.grow(size=(150, 100), seeds=["point", "line-bottom"], particles=0)
        pixels = cluster.pixels
        self.assertEqual((pixels.dtype, pixels.shape), (np.dtype(bool), (100, 150)))
        self.assertTrue(pixels[99, :].all())  # the bottom row
        self.assertFalse(pixels[0, :].any())
        self.assertEqual(np.count_nonzero(pixels), 151)
        self.assertTrue(pixels[50, 75])  # the centre
        with self.assertRaises(ValueError):
            pixels[0, 0] = True
        self.assertIs(cluster.pixels, pixels)

    def test_pictures_of_each_kind_and_layout_round_trip(self) -> None:
        pixels = self.cluster.pixels
        marked = np.where(pixels, np.int32(-7), np.int32(0))  # any nonzero value is occupied
        for picture in (pixels, pixels.astype(np.uint8) * 255, marked, pixels.T, pixels[::-2, ::3]):
            with self.subTest(dtype=picture.dtype, strides=picture.strides):
                again = frostmoss.grow(picture=picture, particles=0)
                np.testing.assert_array_equal(again.pixels, picture != 0)
                self.assertEqual(again.particles, np.count_nonzero(picture))

    def test_arrivals_are_the_new_particles_in_order(self) -> None:
        arrivals = self.cluster.arrivals
        self.assertEqual((arrivals.dtype, arrivals.shape), (np.dtype(np.int32), (800, 2)))
        self.assertEqual(self.cluster.particles, 1 + 800)
        grown = frostmoss.grow(size=(240, 200), particles=0).pixels.copy()
        for x, y in arrivals:
            self.assertFalse(grown[y, x], (x, y))
            self.assertTrue(grown[y - 1:y + 2, x - 1:x + 2].any(), (x, y))  # it sticks next to the aggregate
            grown[y, x] = True
        np.testing.assert_array_equal(grown, self.cluster.pixels)
        # The same places as floats, as off the lattice; no parents on the lattice.
        self.assertEqual(self.cluster.points.dtype, np.float64)
        np.testing.assert_array_equal(self.cluster.points, arrivals)
        self.assertIsNone(self.cluster.parents)

    def test_an_opened_picture_has_no_history(self) -> None:
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "c.bmp")
            self.cluster.save(path)
            opened = frostmoss.load(path)
        np.testing.assert_array_equal(opened.pixels, self.cluster.pixels)
        self.assertEqual((opened.arrivals, opened.points, opened.parents, opened.rng_seed), (None, None, None, None))
        self.assertEqual(opened.particles, self.cluster.particles)
        self.assertEqual(opened.radius, opened.stats()["radius"])
        self.assertNotIn("dimension_growth", opened.stats())


# The runs of each model that last until they are stopped, or a few seconds at most.
LONG_RUNS = [dict(size=(1024, 1024)), dict(model="off-lattice")]


class Threads(unittest.TestCase):
    def test_other_threads_run_while_the_workers_grow(self) -> None:
        # The workers live only while grow runs: a thread that sees them ran during the run.
        for arguments in (dict(size=(400, 400), seconds=1), dict(model="off-lattice", seconds=0.2)):
            with self.subTest(arguments=arguments):
                before = live_threads()
                done = threading.Event()
                seen = []

                def watch() -> None:
                    mine = str(threading.get_native_id())
                    while not done.is_set() and not seen:
                        workers = live_threads() - before - {mine}
                        if len(workers) == 2:
                            seen.append(workers)

                watcher = threading.Thread(target=watch)
                watcher.start()
                frostmoss.grow(threads=2, **arguments)
                done.set()
                watcher.join()
                self.assertTrue(seen)

    def test_a_fixed_seed_repeats_whatever_runs_beside_it(self) -> None:
        # Each run draws its random points and its workers' seeds from a generator of its own:
        # thousands of points make that stretch long, and the unbounded runs start again after
        # each growth of their canvas. Runs that shared a generator would take each other's numbers.
        def run(seed: int) -> np.ndarray:
            if seed % 2:
                return frostmoss.grow(size=(600, 600), seeds=["random:3000"], mode="uniform", particles=200,
                                      rng_seed=seed).pixels
            return frostmoss.grow(size=(48, 48), seeds=["point", "random:40"], mode="unbounded", particles=300,
                                  rng_seed=seed).pixels

        seeds = list(range(1, 9))
        alone = [run(seed) for seed in seeds]
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            together = list(pool.map(run, seeds))
        for seed, expected, got in zip(seeds, alone, together):
            np.testing.assert_array_equal(got, expected, f"rng_seed {seed}")

    def test_ctrl_c_stops_the_run_and_every_worker(self) -> None:
        for arguments in LONG_RUNS:
            with self.subTest(arguments=arguments):
                before = live_threads()
                growing = threading.Event()
                calls_after_signal = []
                signalled = threading.Event()

                def progress(count: int) -> None:
                    growing.set()
                    if signalled.is_set():
                        calls_after_signal.append(count)

                def interrupt() -> None:
                    if growing.wait(timeout=60):
                        signalled.set()
                        os.kill(os.getpid(), signal.SIGINT)

                interrupter = threading.Thread(target=interrupt)
                interrupter.start()
                # seconds only bounds the test should Ctrl+C be missed.
                with self.assertRaises(KeyboardInterrupt):
                    frostmoss.grow(threads=2, seconds=60, progress=progress, **arguments)
                interrupter.join()
                self.assertLessEqual(len(calls_after_signal), 2)
                self.assertEqual(threads_left_since(before), set())

    def test_an_error_in_progress_stops_the_run(self) -> None:
        for arguments in LONG_RUNS:
            with self.subTest(arguments=arguments):
                before = live_threads()
                counts = []

                def progress(count: int) -> None:
                    counts.append(count)
                    if len(counts) == 3:
                        raise RuntimeError("enough")

                with self.assertRaisesRegex(RuntimeError, "^enough$"):
                    frostmoss.grow(threads=2, seconds=60, progress=progress, **arguments)
                self.assertEqual(len(counts), 3)
                self.assertEqual(counts, sorted(counts))
                self.assertGreaterEqual(counts[0], 1)
                self.assertEqual(threads_left_since(before), set())


class Documentation(unittest.TestCase):
    def setUp(self) -> None:
        stub = pathlib.Path(frostmoss.__file__).with_suffix(".pyi")
        self.stub = ast.parse(stub.read_text())

    def stub_names(self, body: list[ast.stmt]) -> dict[str, ast.stmt]:
        names = {}
        for node in body:
            name = node.target.id if isinstance(node, ast.AnnAssign) else getattr(node, "name", None)
            if name and not (name.startswith("_") and not name.startswith("__")):
                names[name] = node
        return names

    def test_the_stub_declares_what_the_module_has(self) -> None:
        top = self.stub_names(self.stub.body)
        self.assertEqual(set(top), set(frostmoss.__all__) | {"__version__"})
        members = self.stub_names(top["Cluster"].body)
        self.assertEqual(set(members), {name for name in dir(frostmoss.Cluster) if not name.startswith("_")})

    def test_each_signature_in_help_has_the_stubs_arguments(self) -> None:
        def bare(arguments: ast.arguments) -> str:
            """The names, kinds and defaults of the arguments, without their types."""
            arguments.args = [argument for argument in arguments.args if argument.arg != "self"]
            for argument in arguments.args + arguments.kwonlyargs:
                argument.annotation = None
            return ast.unparse(arguments)

        top = self.stub_names(self.stub.body)
        cluster = self.stub_names(top["Cluster"].body)
        pairs = [(frostmoss.grow, top["grow"]), (frostmoss.load, top["load"]), (frostmoss.stats, top["stats"]),
                 (frostmoss.Cluster.stats, cluster["stats"]), (frostmoss.Cluster.save, cluster["save"])]
        for function, declared in pairs:
            with self.subTest(name=function.__qualname__):
                first_line = function.__doc__.splitlines()[0]
                self.assertTrue(first_line.startswith(declared.name + "("), first_line)
                documented = ast.parse(f"def {first_line}: ...").body[0]
                self.assertEqual(bare(documented.args), bare(declared.args))

    def test_help_shows_every_public_name_with_its_text(self) -> None:
        text = pydoc.render_doc(frostmoss, renderer=pydoc.plaintext)
        for name in frostmoss.__all__ + ["pixels", "arrivals", "points", "parents", "radius", "particles", "rng_seed",
                                         "stats", "save"]:
            self.assertIn(name, text)
        for member in (frostmoss.grow, frostmoss.load, frostmoss.stats, frostmoss.Cluster,
                       frostmoss.Cluster.pixels, frostmoss.Cluster.arrivals, frostmoss.Cluster.points,
                       frostmoss.Cluster.parents, frostmoss.Cluster.save):
            self.assertGreater(len(member.__doc__ or ""), 60, member)
        for mode in frostmoss.MODES:
            self.assertIn(mode, frostmoss.grow.__doc__)


if __name__ == "__main__":
    unittest.main()

"""tools/zelquin-plot: each example's results drawn as an image whose pixels show the curves
where the result files put them and the dark periods where LD.txt has them.

The image is made by the tool's command line; the mapping from (time, value) to pixels is
taken from the same drawing made in this process, and every expected position comes from
this test's own reading of the result files."""

import importlib.machinery
import importlib.util
import math
import os
import struct
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ElementTree

import matplotlib
import numpy as np

matplotlib.use("Agg")
import matplotlib.colors  # noqa: E402
import matplotlib.figure  # noqa: E402
import matplotlib.image  # noqa: E402
import matplotlib.pyplot as plt  # noqa: E402

import tool_support as ts  # noqa: E402

PLOT = os.path.join(ts.TOOLS, "zelquin-plot")


def load_tool():
    loader = importlib.machinery.SourceFileLoader("zelquin_plot", PLOT)
    spec = importlib.util.spec_from_loader("zelquin_plot", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


tool = load_tool()


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    return struct.unpack(">II", header[16:24])


def plot(directory, output, *options):
    return subprocess.run([sys.executable, PLOT, directory, "-o", output, *options],
                          capture_output=True, text=True, timeout=120)


class Image:
    """The pixels of a PNG and the panels of the same drawing, to look up data points."""

    def __init__(self, png, directory, log=None, codes=None, size=(1200, 800), light=None):
        self.pixels = matplotlib.image.imread(png)[:, :, :3]
        self.height, self.width = self.pixels.shape[:2]
        result = tool.load(directory, light_file=light)
        tool.select(result, codes)
        self.figure, self.panels = tool.draw(result, png + ".geometry.png", *size, log=log)
        os.remove(png + ".geometry.png")
        # The scale drawn: the one asked for, or the tool's own choice.
        self.log = self.panels["outputs"].get_yscale() == "log"

    def close(self):
        plt.close(self.figure)

    def pixel(self, panel, t, y):
        x, yd = self.panels[panel].transData.transform((t, y))
        return int(self.height - yd), int(x)

    def column_inside(self, panel, t):
        """The pixel colours of the column at time t, inside the panel's frame."""
        box = self.panels[panel].get_window_extent()
        top, bottom = int(self.height - box.y1) + 3, int(self.height - box.y0) - 3
        _, col = self.pixel(panel, t, 0.0)
        return self.pixels[top:bottom, col]

    def near(self, row, col, rgb, radius=3, tolerance=0.12):
        window = self.pixels[max(row - radius, 0):row + radius + 1,
                             max(col - radius, 0):col + radius + 1]
        return bool((abs(window - rgb).max(axis=2) < tolerance).any())

    def line_colours(self, panel):
        return [matplotlib.colors.to_rgb(line.get_color())
                for line in self.panels[panel].get_lines()]


def share_of(pixels, rgb, tolerance=0.02):
    return float((abs(pixels - rgb).max(axis=1) < tolerance).mean())


def dark_periods(times, light):
    """(start, end) of each run of rows whose light value is 0: a row's value holds from
    its time to the next row's."""
    periods = []
    for i in range(len(times) - 1):
        if light[i] == 0.0:
            if periods and periods[-1][1] == times[i]:
                periods[-1] = (periods[-1][0], times[i + 1])
            else:
                periods.append((times[i], times[i + 1]))
    return periods


class PlotCase(unittest.TestCase):
    def assertCurvesDrawn(self, image, panel, times, columns, log=False):
        """Every curve that spans a visible part of its panel passes through at least
        three quarters of forty sampled result rows."""
        low, high = image.panels[panel].get_ylim()
        checked = 0
        for values, rgb in zip(columns, image.line_colours(panel)):
            rows = [i for i in range(len(times)) if not log or values[i] > 0]
            if not rows:
                continue
            span = max(values[i] for i in rows) - min(values[i] for i in rows)
            if not log and span < 0.05 * (high - low):
                continue  # flat near the axis, under the other curves
            sample = rows[::max(len(rows) // 40, 1)]
            hits = sum(image.near(*image.pixel(panel, times[i], values[i]), rgb)
                       for i in sample)
            self.assertGreaterEqual(hits, 0.75 * len(sample), "curve coloured %s" % (rgb,))
            checked += 1
        self.assertGreater(checked, 0)

    def assertShading(self, image, panel, times, light):
        periods = dark_periods(times, light)
        self.assertGreater(len(periods), 0)
        dark = tool.dark_colour(1.0)
        for start, end in periods:
            # Three columns in each period: a curve may run up one of them.
            shares = [share_of(image.column_inside(panel, start + f * (end - start)), dark)
                      for f in (0.3, 0.5, 0.7)]
            self.assertGreater(sorted(shares)[1], 0.5, "dark period %g to %g" % (start, end))
        for (_, end), (start, _) in zip(periods, periods[1:]):
            self.assertEqual(share_of(image.column_inside(panel, (end + start) / 2), dark),
                             0.0, "light period %g to %g" % (end, start))


class ExamplePlotTest(PlotCase):
    def render(self, example, directory, *options):
        message = ts.run_example(example, directory)
        png = os.path.join(directory, "plot.png")
        done = plot(directory, png, *options)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.strip(), png)
        self.assertEqual(png_size(png), (1200, 800))
        return message, png

    def test_light_dark_job(self):
        with ts.Scratch() as d:
            message, png = self.render("job", d)
            self.assertIsNone(message)
            times = [r[0] for r in ts.numbers(os.path.join(d, "Time.txt"))]
            data = ts.numbers(os.path.join(d, "Data.txt"))
            light = [r[0] for r in ts.numbers(os.path.join(d, "LD.txt"))]
            image = Image(png, d)
            try:
                self.assertEqual(list(image.panels), ["outputs"])
                # Set A's states 4 to 6 fall to 1e-5 and below, its state 7 passes 10: more
                # than three decades, so the axis is logarithmic without being asked.
                self.assertTrue(image.log)
                self.assertCurvesDrawn(image, "outputs", times,
                                       [[r[k] for r in data] for k in range(len(data[0]))],
                                       log=True)
                self.assertShading(image, "outputs", times, light)
                # A tick a day, and the title names the model (no settings are left).
                ticks = image.panels["outputs"].get_xticks()
                self.assertEqual(list(np.diff(ticks[(ticks >= 0) & (ticks <= 240)])),
                                 [24.0] * 10)
                self.assertEqual(image.panels["outputs"].get_title(), "zelquin: model example")
            finally:
                image.close()

    def test_perturbation_experiment_on_a_log_axis(self):
        with ts.Scratch() as d:
            message, png = self.render("perturbation", d, "--log")
            self.assertIsNone(message)
            times = [r[0] for r in ts.numbers(os.path.join(d, "Time.txt"))]
            data = ts.numbers(os.path.join(d, "Data.txt"))
            params = ts.numbers(os.path.join(d, "ParamVals.txt"))
            light = [r[0] for r in ts.numbers(os.path.join(d, "LD.txt"))]
            self.assertEqual(params[0], [26.0])
            pulse = [r[0] for r in params[1:]]
            self.assertGreater(max(pulse), min(pulse))  # the pulse is in the results
            image = Image(png, d, log=True)
            try:
                self.assertEqual(list(image.panels), ["outputs", "params"])
                # States 4 to 6 reach the last of Data.txt's six decimals: a line marks it.
                (resolution,) = [line for line in image.panels["outputs"].get_lines()
                                 if line.get_label().startswith("1e-6")]
                self.assertEqual(list(resolution.get_ydata()), [1e-6, 1e-6])
                self.assertCurvesDrawn(image, "outputs", times,
                                       [[r[k] for r in data] for k in range(len(data[0]))],
                                       log=True)
                self.assertCurvesDrawn(image, "params", times, [pulse])
                self.assertShading(image, "outputs", times, light)
                self.assertShading(image, "params", times, light)
            finally:
                image.close()

    def test_limit_cycle_search(self):
        with ts.Scratch() as d:
            ts.run_example("limit-cycle-run", d)
            self.assertEqual(sorted(os.listdir(d)), ["Data.txt", "LD.txt", "Time.txt", "cycle.ops"])
            ts.copy_job(os.path.join(ts.EXAMPLES, "limit-cycle", "search"), d)
            ts.run_program(d, "cycle", "24")
            message = ts.return_message(d)
            if message is not None and message.endswith(ts.NOT_AVAILABLE):
                self.skipTest("this build answers: " + message)
            # The seed starts on set A's entrained cycle, so the search must find it: a
            # solution over the seed's range, 0 to 24 h, that ends where it starts.
            self.assertEqual(message, "Limit cycle found successfully!")
            times = [r[0] for r in ts.numbers(os.path.join(d, "Time.txt"))]
            data = ts.numbers(os.path.join(d, "Data.txt"))
            self.assertEqual((times[0], times[-1]), (0.0, 24.0))
            self.assertEqual(len(data[0]), 9)
            for start, end in zip(data[0], data[-1]):
                self.assertLessEqual(abs(start - end), 1e-5 + 1e-4 * abs(start))
            png = os.path.join(d, "plot.png")
            done = plot(d, png)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(png_size(png), (1200, 800))
            image = Image(png, d)
            try:
                self.assertIn(message, image.panels["outputs"].get_title())
                self.assertCurvesDrawn(image, "outputs", times,
                                       [[r[k] for r in data] for k in range(len(data[0]))],
                                       log=image.log)
                # The search samples no light: its LD.txt holds zeros, which are not dark.
                for t in (15.0, 18.0, 21.0):
                    self.assertLess(share_of(image.column_inside("outputs", t),
                                             tool.dark_colour(1.0)), 0.1)
            finally:
                image.close()

            # Its nights come from the schedule it was given: 0 1, 12 0, 24 1.
            schedule = os.path.join(ts.EXAMPLES, "limit-cycle", "search", "LD.txt")
            done = plot(d, png, "--light", schedule)
            self.assertEqual(done.returncode, 0, done.stderr)
            image = Image(png, d, light=schedule)
            try:
                self.assertShading(image, "outputs", [0.0, 12.0, 24.0], [1.0, 0.0, 1.0])
                for t in (3.0, 6.0, 9.0):
                    self.assertEqual(share_of(image.column_inside("outputs", t),
                                              tool.dark_colour(1.0)), 0.0)
            finally:
                image.close()


class ScheduleTest(unittest.TestCase):
    """--light: a schedule read as the program reads LD.txt, each row held until the next
    and the last for ever, cut to the plotted range."""

    cases = [
        ("12 h light, 12 h dark", "0 1\n12 0\n24 1\n", (0, 24), [(12, 24, 1.0)]),
        ("the last row for ever", "0 1\n12 0\n", (0, 30), [(12, 30, 1.0)]),
        ("cut to the range", "0 0\n12 1\n24 0\n", (6, 30), [(6, 12, 1.0), (24, 30, 1.0)]),
        ("nothing before the first row", "10 0\n", (0, 20), [(10, 20, 1.0)]),
        ("half light, blank lines, extra columns and text",
         "0 0.5 7 x\n\n5 0.5\n8 1 % lights on\n", (0, 10), [(0, 8, 0.5)]),
        ("equal darkness runs merge", "0 0\n4 0\n8 1\n", (0, 10), [(0, 8, 1.0)]),
    ]

    def test_intervals(self):
        for name, text, (first, last), intervals in self.cases:
            with self.subTest(name), ts.Scratch() as d:
                path = os.path.join(d, "LD.txt")
                write_results(d, {"LD.txt": text})
                self.assertEqual(
                    tool.schedule_intervals(tool.read_schedule(path), first, last), intervals)

    def test_files_that_are_no_schedule(self):
        for name, text in (("empty", ""), ("times only", "0\n12\n"), ("text", "light\n")):
            with self.subTest(name), ts.Scratch() as d:
                write_results(d, {"LD.txt": text})
                with self.assertRaises(tool.PlotError):
                    tool.read_schedule(os.path.join(d, "LD.txt"))


def write_results(directory, files):
    for name, text in files.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(text if isinstance(text, bytes) else text.encode("utf-8"))


def table(rows):
    return "".join("".join("%f\t" % v for v in row) + "\n" for row in rows)


class SmallResultsTest(PlotCase):
    """A two-day result directory made here: light 1, 0, 0.5 and 1 for 12 h each, and a
    temperature schedule."""

    times = [float(t) for t in range(49)]
    light = [1.0 if t < 12 or t >= 36 else 0.0 if t < 24 else 0.5 for t in range(49)]

    def files(self):
        return {
            "Time.txt": "".join("%f\n" % t for t in self.times),
            "Data.txt": table([[t / 4, 12 - t / 4] for t in self.times]),
            "LD.txt": table([[v] for v in self.light]),
            "Temp.txt": "".join("%f\n" % (20 + t / 8) for t in self.times),
            "m.ops": "3 99\n",
        }

    def test_panels_labels_and_partial_darkness(self):
        with ts.Scratch() as d:
            write_results(d, self.files())
            result = tool.load(d)
            self.assertEqual(result["labels"], ["3: state 3", "99: code 99 (always 0)"])
            self.assertEqual(tool.dark_intervals(self.times, self.light),
                             [(12.0, 24.0, 1.0), (24.0, 36.0, 0.5)])
            png = os.path.join(d, "out.png")
            done = plot(d, png, "--width", "900", "--height", "600")
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(png_size(png), (900, 600))
            image = Image(png, d, size=(900, 600))
            try:
                self.assertEqual(list(image.panels), ["outputs", "temperature"])
                self.assertCurvesDrawn(image, "outputs", self.times,
                                       [[t / 4 for t in self.times],
                                        [12 - t / 4 for t in self.times]])
                self.assertCurvesDrawn(image, "temperature", self.times,
                                       [[20 + t / 8 for t in self.times]])
                for panel in image.panels:
                    for t, darkness in ((6, 0.0), (18, 1.0), (30, 0.5), (42, 0.0)):
                        colour = tool.dark_colour(darkness)
                        self.assertGreater(share_of(image.column_inside(panel, t), colour), 0.5,
                                           "%s at %g h" % (panel, t))
            finally:
                image.close()

    def test_codes_selection_and_names_without_ops(self):
        with ts.Scratch() as d:
            files = self.files()
            write_results(d, files)
            result = tool.load(d)
            tool.select(result, [99])
            self.assertEqual(result["labels"], ["99: code 99 (always 0)"])
            os.remove(os.path.join(d, "m.ops"))
            self.assertEqual(tool.load(d)["labels"], ["column 1", "column 2"])
            self.assertEqual(tool.load(d, None)["codes"], None)

    def test_svg(self):
        with ts.Scratch() as d:
            write_results(d, self.files())
            svg = os.path.join(d, "out.svg")
            done = plot(d, svg)
            self.assertEqual(done.returncode, 0, done.stderr)
            root = ElementTree.parse(svg).getroot()
            self.assertEqual((root.get("width"), root.get("height")), ("864pt", "576pt"))

    def test_directories_that_cannot_be_drawn(self):
        rows = {"Time.txt": "0.000000\n1.000000\n", "Data.txt": "1.000000\t\n2.000000\t\n"}
        cases = {
            "no Data.txt": ({"Time.txt": "0.000000\n"}, "no Data.txt"),
            "a failed job": ({"ReturnMsg.txt": "File not found.\nsecond line"},
                             "no Time.txt in %s (ReturnMsg.txt: File not found. second line)"),
            "rows differ": ({"Time.txt": "0.000000\n1.000000\n", "Data.txt": "1.0\t\n"},
                            "Time.txt has 2 rows, Data.txt 1"),
            "text in Data.txt": ({"Time.txt": "0.000000\n", "Data.txt": "x\t\n"},
                                 "Data.txt line 1: 'x' is not a number"),
            "an empty result": ({"Time.txt": "", "Data.txt": ""}, "holds no rows"),
            "Data.txt cut inside its last number": (
                dict(rows, **{"Data.txt": "1.000000\t\n2.00"}), "Data.txt is cut short"),
            "Time.txt cut": (dict(rows, **{"Time.txt": "0.000000\n1.0"}), "Time.txt is cut short"),
            "rows of two lengths": (dict(rows, **{"Data.txt": "1.0\t2.0\t\n2.0\t\n"}),
                                    "Data.txt line 2: 1 numbers, where line 1 has 2"),
            "an empty line among the rows": (
                dict(rows, **{"Data.txt": "1.0\t\n\n2.0\t\n", "Time.txt": "0\n1\n2\n"}),
                "Data.txt line 2: 0 numbers, where line 1 has 1"),
            "two numbers a time": (dict(rows, **{"Time.txt": "0 0\n1 1\n"}),
                                   "Time.txt: 2 numbers a line, where one is wanted"),
            "inf in Data.txt": (dict(rows, **{"Data.txt": "1.0\t\ninf\t\n"}),
                                "Data.txt line 2: inf is not a finite number"),
            "nan in Time.txt": (dict(rows, **{"Time.txt": "nan\n1.0\n"}),
                                "Time.txt line 1: nan is not a finite number"),
            "times that turn back": (dict(rows, **{"Time.txt": "0\n2\n1\n",
                                                   "Data.txt": "1\n2\n3\n"}),
                                     "Time.txt line 3: the times turn back (1 after 2)"),
            "values too far apart": (dict(rows, **{"Data.txt": "1e308\t\n-1e308\t\n"}),
                                     "too far apart to draw"),
            "NaN in the ParamVals.txt header": (dict(rows, **{"ParamVals.txt": "nan\t\n1\n2\n"}),
                                                "ParamVals.txt line 1: nan is not a finite"),
            "Inf in the ParamVals.txt header": (dict(rows, **{"ParamVals.txt": "-inf\n1\n2\n"}),
                                                "ParamVals.txt line 1: -inf is not a finite"),
            "a parameter number that is no whole number": (
                dict(rows, **{"ParamVals.txt": "26.5\t\n1\n2\n"}),
                "ParamVals.txt line 1: the parameters' numbers are whole numbers from 1, "
                "not 26.5"),
            "bytes that are no text": (dict(rows, **{"Data.txt": b"1.0\t\n\xff\t\n"}),
                                       "Data.txt line 2: '\ufffd' is not a number"),
        }
        for name, (files, message) in cases.items():
            with self.subTest(name), ts.Scratch() as d:
                write_results(d, files)
                done = plot(d, os.path.join(d, "out.png"))
                self.assertEqual(done.returncode, 1)
                self.assertRegex(done.stderr, r"^zelquin-plot: [^\n]*\n$")
                self.assertIn(message.replace("%s", d), done.stderr)
                self.assertEqual(sorted(os.listdir(d)), sorted(files))  # no image, no part
        with ts.Scratch() as d:
            write_results(d, self.files())
            for options, message in ((["-o", os.path.join(d, "out.jpg")], ".png or .svg"),
                                     (["--width", "200000"], "from 100 to 10000 pixels"),
                                     (["--height", "99"], "from 100 to 10000 pixels")):
                with self.subTest(options):
                    done = subprocess.run([sys.executable, PLOT, d, *options],
                                          capture_output=True, text=True, timeout=120)
                    self.assertEqual(done.returncode, 2)
                    self.assertIn(message, done.stderr)
                    self.assertNotIn("Traceback", done.stderr)

    def test_a_failed_write_leaves_the_old_image(self):
        with ts.Scratch() as d:
            write_results(d, self.files())
            png = os.path.join(d, "out.png")
            write_results(d, {"out.png": b"the old image"})
            original = matplotlib.figure.Figure.savefig

            def full_disk(figure, target, **options):
                if isinstance(target, str):
                    with open(target, "wb") as f:
                        f.write(b"\x89PNG half")
                else:
                    target.write(b"\x89PNG half")
                raise OSError(28, "No space left on device")

            matplotlib.figure.Figure.savefig = full_disk
            try:
                with self.assertRaises(OSError):
                    tool.draw(tool.load(d), png)
            finally:
                matplotlib.figure.Figure.savefig = original
                plt.close("all")
            with open(png, "rb") as f:
                self.assertEqual(f.read(), b"the old image")
            self.assertEqual(sorted(os.listdir(d)), sorted(list(self.files()) + ["out.png"]))

    def test_a_result_without_outputs(self):
        # An .ops file with no codes gives rows of nothing: the nights and no curve.
        with ts.Scratch() as d:
            files = self.files()
            files["Data.txt"] = "\n" * len(self.times)
            write_results(d, files)
            png = os.path.join(d, "out.png")
            done = plot(d, png)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(tool.load(d)["columns"], [])


class ThinningTest(unittest.TestCase):
    """A result of many more rows than pixel columns is drawn from each column's lowest and
    highest value, in time order, and looks as it does drawn from every row."""

    def test_each_columns_lowest_and_highest_rows(self):
        rng = np.random.default_rng(7)
        for name, times in (("forwards", np.sort(rng.uniform(0, 50, 20000))),
                            ("backwards, with equal times", -np.repeat(np.arange(5000.0), 4))):
            with self.subTest(name):
                values = rng.normal(size=len(times))
                values[100:300] = np.nan  # a gap, as on a log axis
                first, last, columns = times.min(), times.max(), 37
                rows = tool.thinned(times, values, first, last, columns)
                self.assertTrue((np.diff(rows) > 0).all())
                # Each column worked out row by row: its first lowest and first highest
                # value, and the first row without one.
                expected = set()
                by_column = {}
                for i, t in enumerate(times):
                    column = min(int((t - first) / (last - first) * columns), columns - 1)
                    by_column.setdefault(column, []).append(i)
                for members in by_column.values():
                    valued = [i for i in members if not math.isnan(values[i])]
                    if valued:
                        expected.add(min(valued, key=lambda i: (values[i], i)))
                        expected.add(min(valued, key=lambda i: (-values[i], i)))
                    gaps = [i for i in members if math.isnan(values[i])]
                    if gaps:
                        expected.add(gaps[0])
                self.assertEqual(set(rows.tolist()), expected)
        few = np.arange(10.0)
        self.assertEqual(tool.thinned(few, few, 0, 9, 5).tolist(), list(range(10)))

    def test_a_large_result_looks_as_it_does_from_every_row(self):
        n = 200000
        times = np.linspace(0, 480, n)
        rng = np.random.default_rng(3)
        data = [np.sin(times * 2 * np.pi / 24) + 2 + 0.3 * rng.normal(size=n),
                np.where(rng.uniform(size=n) < 1e-4, 5.0, 1.0)]  # rare spikes
        result = {"times": times, "columns": data, "labels": ["a", "b"], "codes": None,
                  "message": None, "light": ((times % 24) < 12).astype(float),
                  "schedule": None, "params": None, "temperature": None}
        with ts.Scratch() as d:
            pictures = []
            for thin in (True, False):
                png = os.path.join(d, "%s.png" % thin)
                original = tool.thinned
                if not thin:
                    tool.thinned = lambda times, values, *rest: np.arange(len(times))
                try:
                    figure, panels = tool.draw(result, png)
                finally:
                    tool.thinned = original
                if thin:
                    columns = panels["outputs"].get_window_extent().width
                    for line in panels["outputs"].get_lines():
                        self.assertLessEqual(len(line.get_xdata()), 2 * (columns + 1))
                plt.close(figure)
                pictures.append(matplotlib.image.imread(png)[:, :, :3])
            # Lines drawn from every row fill each column's span a little differently
            # (about 0.3 % of the pixels differ by more than half); every 130th row, as
            # many points, loses the spikes and most of the noise (13 %).
            differ = (abs(pictures[0] - pictures[1]).max(axis=2) > 0.5).mean()
            self.assertLess(differ, 0.01)

    def test_shading_finer_than_the_pixels(self):
        # A light that changes every 0.01 h over 1,000 h: one interval a pixel column at
        # most, each as dark as its column on average, the darkness over all kept.
        times = np.arange(0, 1000.01, 0.01)
        light = np.where((np.arange(len(times)) % 4) == 0, 0.0, 1.0)  # a quarter dark
        light[(times >= 500) & (times < 600)] = 0.0  # and 100 h wholly dark
        intervals = tool.dark_intervals(times, light)
        self.assertGreater(len(intervals), 20000)
        shaded = tool.shading_per_column(intervals, 0.0, 1000.0, 500)
        self.assertLessEqual(len(shaded), 500)
        total = sum((b - a) * d for a, b, d in intervals)
        self.assertAlmostEqual(sum((b - a) * d for a, b, d in shaded), total, delta=1.0)
        for a, b, darkness in shaded:
            middle = (a + b) / 2
            self.assertAlmostEqual(darkness, 1.0 if 502 <= middle <= 598 else 0.25,
                                   delta=0.01 if not 498 < middle < 602 else 1.0)


if __name__ == "__main__":
    unittest.main()


class PresentationTest(unittest.TestCase):
    """The default plot's axis, colours, names and title, and the actogram."""

    def thirty_codes(self, d, values=None):
        times = np.arange(0.0, 73.0)
        values = values if values is not None else [
            [2.0 + k + np.sin(t / 4) for k in range(30)] for t in times]
        write_results(d, {"Time.txt": "".join("%f\n" % t for t in times),
                          "Data.txt": table(values),
                          "m.ops": " ".join(str(c) for c in range(1, 31)) + "\n"})

    def test_thirty_curves_share_no_colour_and_names_and_settings_show(self):
        with ts.Scratch() as d:
            self.thirty_codes(d)
            write_results(d, {"m.names": "1 mRNA\n7 light-driven pool\nnot a code line\n",
                              "Settings.txt": "solver=ode15s\nrelt=1e-6\nabst=1e-9\n"})
            result = tool.load(d)
            self.assertEqual(result["labels"][0], "1: mRNA")
            self.assertEqual(result["labels"][6], "7: light-driven pool")
            self.assertEqual(result["labels"][1], "2: state 2")
            figure, panels = tool.draw(result, os.path.join(d, "p.png"))
            try:
                colours = [matplotlib.colors.to_hex(line.get_color())
                           for line in panels["outputs"].get_lines()]
                self.assertEqual(len(colours), 30)
                self.assertEqual(len(set(colours)), 30)
                self.assertEqual(panels["outputs"].get_title(),
                                 "zelquin: model m (ode15s, RelTol 1e-6, AbsTol 1e-9)")
                self.assertEqual(panels["outputs"].get_yscale(), "linear")  # 1 to 32
            finally:
                plt.close(figure)

    def test_the_axis_turns_logarithmic_beyond_three_decades_of_positive_values(self):
        cases = [("three decades", [[1e-3, 1.0], [0.5, 0.9]], "linear"),
                 ("more", [[0.9e-3, 1.0], [0.5, 0.9]], "log"),
                 ("zeros left out", [[0.0, 1e-5], [0.5, 0.9]], "log"),
                 ("a value below zero", [[-1e-3, 1e-5], [0.5, 0.9]], "linear")]
        for name, rows, scale in cases:
            with self.subTest(name), ts.Scratch() as d:
                write_results(d, {"Time.txt": "0\n1\n", "Data.txt": table(rows)})
                result = tool.load(d)
                self.assertEqual(tool.wide_spread(result["columns"]), scale == "log")
                figure, panels = tool.draw(result, os.path.join(d, "p.png"))
                self.assertEqual(panels["outputs"].get_yscale(), scale)
                plt.close(figure)

    def test_days_on_the_time_axis_and_a_wider_spacing_on_a_long_run(self):
        with ts.Scratch() as d:
            times = np.arange(0.0, 24 * 100 + 1, 6.0)
            write_results(d, {"Time.txt": "".join("%f\n" % t for t in times),
                              "Data.txt": table([[1 + np.sin(t)] for t in times])})
            png = os.path.join(d, "p.png")
            done = plot(d, png, "--days", "--linear")
            self.assertEqual(done.returncode, 0, done.stderr)
            figure, panels = tool.draw(tool.load(d), png, log=False, days=True)
            try:
                ticks = panels["outputs"].get_xticks()
                ticks = ticks[(ticks >= 0) & (ticks <= times[-1])]
                self.assertEqual(set(np.diff(ticks)), {24.0 * 5})  # 100 days: every 5th
                self.assertEqual(panels["outputs"].get_xlabel(), "time (days)")
            finally:
                plt.close(figure)

    @unittest.skipUnless(ts.PYTHON_PACKAGE, "this build has no Python package")
    def test_actogram_of_the_light_dark_example(self):
        with ts.Scratch() as d:
            ts.run_example("job", d)
            png = os.path.join(d, "acto.png")
            env = dict(os.environ, PYTHONPATH=ts.PYTHON_PACKAGE)
            done = subprocess.run([sys.executable, PLOT, d, "--actogram", "1", "-o", png],
                                  capture_output=True, text=True, timeout=120, env=env)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(png_size(png), (1200, 800))
            done = subprocess.run([sys.executable, PLOT, d, "--actogram", "13", "-o", png],
                                  capture_output=True, text=True, timeout=120, env=env)
            self.assertEqual(done.returncode, 1)
            self.assertIn("output code 13 is not in the .ops file", done.stderr)

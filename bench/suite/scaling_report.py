#!/usr/bin/env python3
"""Scaling report of corvane: per run directory of run.sh --scaling, the time and memory of
every stage, as a Markdown table and as a log-log SVG plot.

A run directory holds: length, status, start_time (seconds since the epoch), time.txt
(/usr/bin/time -v), log_times.tsv (follow_log.py: arrival time, tab, log line) and
optionally class_reports ("yes", or "no" for a run with --no-class-reports).
"""
import math
import re
import sys
from pathlib import Path

USAGE = "Usage: scaling_report.py OUT.md OUT.svg RUN_DIR..."

DERIVATION = (
    "corvane's log prefix counts whole seconds, so stage times come from the moment each "
    "line appeared in the log (polled every 5 ms). A stage lasts from its opening line to its "
    "closing line. The steps of a task (suffix and LCP arrays, rare segments, chaining) are "
    "separated by its debug lines: for the primary task these are exact intervals; over the "
    "many tasks of the recursion each interval between two lines is counted for the step the "
    "first line opened, which amounts to sampling every 5 ms. The total and the peak memory "
    "are /usr/bin/time's; \"other\" is the total less the stages (start-up, reading the "
    "inputs, summaries, the reports of the final alignment). Memory per stage is the peak "
    "resident size in the prefix of the stage's closing line (1 MB steps, 100 MB steps above "
    "500 MB).")

PREFIX = re.compile(r"^(\d+):(\d\d):(\d\d) ([0-9.]+)(Mb|Gb) +[A-Z]+: ?(.*)$")

PHASE_OPENED_BY = {
    "Running primary alignment...": "primary",
    "Running recursive alignments...": "recursion",
    "Assigning mismatches...": "mismatches",
}
STAGE_LINES = {  # stage: (opening line, closing line)
    "primary": ("Running primary alignment...", "Finished running primary alignment"),
    "recursion": ("Running recursive alignments...", "Finished running recursive alignment"),
    "mismatches": ("Assigning mismatches...", "Finished assigning mismatches"),
    "chained": ("Running chained alignment...", "Finished chained alignment"),
    "polishing": ("Polishing...", "Finished polishing"),
}
ESTIMATE = re.compile(r"^Estimated peak memory: ([0-9]+) MiB")
STEP_OPENED_BY = {
    "Building suffix array...": "suffix",
    "Building LCP array...": "suffix",
    "Computing rare segments...": "finder",
    "Aligning...": "chaining",
    "Finished alignment": "rest",
}


def read_time_file(path):
    wall = peak = None
    if not path.exists():
        return wall, peak
    for line in path.read_text().splitlines():
        key, _, value = line.strip().partition(": ")
        if key.startswith("Elapsed (wall clock) time"):
            seconds = 0.0
            for part in value.split(":"):
                seconds = seconds * 60 + float(part)
            wall = seconds
        elif key == "Maximum resident set size (kbytes)":
            peak = int(value) / 1000
    return wall, peak


def read_log_lines(path, start):
    """(seconds since start, peak MB of the prefix, message) of every prefixed log line."""
    lines = []
    if not path.exists():
        return lines
    with open(path, errors="replace") as stamped:
        for row in stamped:
            stamp, _, text = row.rstrip("\n").partition("\t")
            match = PREFIX.match(text)
            if not match:
                continue
            memory = float(match.group(4)) * (1000 if match.group(5) == "Gb" else 1)
            lines.append((float(stamp) - start, memory, match.group(6).strip()))
    return lines


class Run:
    def __init__(self, directory):
        directory = Path(directory)
        self.length = int((directory / "length").read_text())
        self.status = (directory / "status").read_text().strip()
        reports = directory / "class_reports"
        self.class_reports = reports.read_text().strip() if reports.exists() else "yes"
        self.estimate = None  # MB (1000 kB, as the peak) of the run's own estimate
        self.wall, self.peak = read_time_file(directory / "time.txt")
        start = float((directory / "start_time").read_text())
        self.times = {}  # line -> first arrival
        self.memory = {}  # line -> peak MB in its prefix
        self.sampled = {}  # (phase, step) -> seconds
        self.tasks = 0
        self._split(read_log_lines(directory / "log_times.tsv", start))

    def _split(self, lines):
        phase, step = "start", None
        for k, (when, memory, message) in enumerate(lines):
            self.times.setdefault(message, when)
            self.memory.setdefault(message, memory)
            if (estimate := ESTIMATE.match(message)) is not None:
                self.estimate = int(estimate.group(1)) * 1024 * 1024 / 1024000
            if message == "Building suffix array..." and phase == "recursion":
                self.tasks += 1
            if message in PHASE_OPENED_BY:
                phase, step = PHASE_OPENED_BY[message], None
            step = STEP_OPENED_BY.get(message, step)
            if k + 1 < len(lines) and step is not None:
                key = (phase, step)
                self.sampled[key] = self.sampled.get(key, 0.0) + lines[k + 1][0] - when

    def stage(self, name):
        opening, closing = STAGE_LINES[name]
        if opening in self.times and closing in self.times:
            return self.times[closing] - self.times[opening]
        return None

    def step(self, phase, step):
        if self.stage(phase) is None:
            return None
        return self.sampled.get((phase, step), 0.0)

    def other(self):
        # A run with --no-polish has no polishing stage; any other stage missing means the run
        # stopped early.
        stages = [self.stage(name) for name in STAGE_LINES if name != "polishing"]
        if self.wall is None or None in stages:
            return None
        return max(0.0, self.wall - sum(stages) - (self.stage("polishing") or 0.0))

    def estimate_ratio(self):
        if self.estimate is None or not self.peak:
            return None
        return self.estimate / self.peak

    def memory_after(self, line):
        return self.memory.get(line)


TIME_COLUMNS = [
    ("total", lambda r: r.wall),
    ("suffix structures", lambda r: r.step("primary", "suffix")),
    ("finder", lambda r: r.step("primary", "finder")),
    ("chaining", lambda r: r.step("primary", "chaining")),
    ("primary stage", lambda r: r.stage("primary")),
    ("recursion", lambda r: r.stage("recursion")),
    ("mismatch assignment", lambda r: r.stage("mismatches")),
    ("chained alignment", lambda r: r.stage("chained")),
    ("polishing", lambda r: r.stage("polishing")),
    ("other", lambda r: r.other()),
]
RECURSION_COLUMNS = [
    ("suffix structures", lambda r: r.step("recursion", "suffix")),
    ("finder", lambda r: r.step("recursion", "finder")),
    ("chaining", lambda r: r.step("recursion", "chaining")),
    ("rest", lambda r: r.step("recursion", "rest")),
]
MEMORY_COLUMNS = [
    ("peak", lambda r: r.peak),
    ("after suffix structures", lambda r: r.memory_after("Computing rare segments...")),
    ("after finder", lambda r: r.memory_after("Aligning...")),
    ("after primary", lambda r: r.memory_after("Finished running primary alignment")),
    ("after recursion", lambda r: r.memory_after("Finished running recursive alignment")),
    ("after mismatches", lambda r: r.memory_after("Finished assigning mismatches")),
    ("after chained", lambda r: r.memory_after("Finished chained alignment")),
    ("after polishing", lambda r: r.memory_after("Finished polishing")),
    ("estimate", lambda r: r.estimate),
]


def size_label(length):
    if length % 1000000 == 0:
        return f"{length // 1000000} Mb"
    if length % 1000 == 0:
        return f"{length // 1000} kb"
    return f"{length} bp"


def growth_exponent(runs, value, floor):
    """Least-squares slope of log(value) against log(length), over values above floor."""
    points = [(math.log(r.length), math.log(v)) for r in runs
              if (v := value(r)) is not None and v > floor]
    if len(points) < 2:
        return None
    mean_x = sum(x for x, _ in points) / len(points)
    mean_y = sum(y for _, y in points) / len(points)
    spread = sum((x - mean_x) ** 2 for x, _ in points)
    if spread == 0:
        return None
    return sum((x - mean_x) * (y - mean_y) for x, y in points) / spread


def cell(value, digits):
    return "-" if value is None else f"{round(value, digits) + 0.0:.{digits}f}"


def markdown_table(runs, columns, digits, floor, first_columns):
    header = ["length", *first_columns, *[name for name, _ in columns]]
    rows = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    for run in runs:
        lead = {"status": run.status, "tasks": str(run.tasks),
                "class reports": run.class_reports,
                "estimate / peak": cell(run.estimate_ratio(), 2)}
        cells = [size_label(run.length), *[lead[c] for c in first_columns],
                 *[cell(value(run), digits) for _, value in columns]]
        rows.append("| " + " | ".join(cells) + " |")
    exponents = [cell(growth_exponent(runs, value, floor), 2) for _, value in columns]
    rows.append("| growth exponent | " + " | ".join([""] * len(first_columns) + exponents) + " |")
    return "\n".join(rows)


def write_markdown(path, runs):
    text = [
        "## Scaling of corvane on centromere-like arrays",
        "",
        "Time in seconds per stage (the first three columns after the total are the steps of",
        "the primary task):",
        "",
        markdown_table(runs, TIME_COLUMNS, 2, 0.02, ["status", "class reports"]),
        "",
        "Time in seconds of the recursion by step, summed over its tasks (sampled); tasks",
        "counts the recursive tasks:",
        "",
        markdown_table(runs, RECURSION_COLUMNS, 2, 0.02, ["tasks"]),
        "",
        "Peak resident memory in MB (1000 kB) after each stage, and the run's own estimate of",
        "its peak (the log's \"Estimated peak memory\" line, converted to the same unit):",
        "",
        markdown_table(runs, MEMORY_COLUMNS, 0, 0, ["estimate / peak"]),
        "",
        "Growth exponent: slope of log(value) against log(length) by least squares (for times,",
        "over the lengths where the time is above 0.02 s); 1 is linear growth, 2 quadratic.",
        "",
        "How the split is derived: " + DERIVATION,
        "",
    ]
    Path(path).write_text("\n".join(text))


COLOURS = ["#1b1b1b", "#d7301f", "#2171b5", "#238b45", "#ff7f00", "#6a3d9a", "#8c6d31",
           "#e7298a", "#17becf"]


def log_range(values):
    low = 10 ** math.floor(math.log10(min(values)))
    high = 10 ** math.ceil(math.log10(max(values)))
    if high <= low:
        high = low * 10
    return low, high


def panel(x0, y0, width, height, title, unit, runs, series):
    """SVG elements of one log-log panel; series is a list of (name, value function)."""
    plotted = []
    for name, value in series:
        points = [(r.length, v) for r in runs if (v := value(r)) is not None and v > 0]
        if points:
            plotted.append((name, value, points))
    parts = [f'<text x="{x0 + width / 2}" y="{y0 - 12}" text-anchor="middle" '
             f'font-size="15" font-weight="bold">{title}</text>']
    if not plotted:
        parts.append(f'<text x="{x0 + width / 2}" y="{y0 + height / 2}" '
                     'text-anchor="middle">no data</text>')
        return parts
    lengths = [r.length for r in runs]
    x_low, x_high = min(lengths) / 1.25, max(lengths) * 1.25
    y_low, y_high = log_range([v for _, _, points in plotted for _, v in points])

    def sx(x):
        return x0 + width * (math.log10(x) - math.log10(x_low)) / math.log10(x_high / x_low)

    def sy(y):
        return y0 + height - height * (math.log10(y) - math.log10(y_low)) / math.log10(
            y_high / y_low)

    parts.append(f'<rect x="{x0}" y="{y0}" width="{width}" height="{height}" '
                 'fill="none" stroke="#888"/>')
    for length in sorted({r.length for r in runs}):
        x = sx(length)
        parts.append(f'<line x1="{x:.1f}" y1="{y0}" x2="{x:.1f}" y2="{y0 + height}" '
                     'stroke="#ddd"/>')
        parts.append(f'<text x="{x:.1f}" y="{y0 + height + 16}" text-anchor="middle" '
                     f'font-size="12">{size_label(length)}</text>')
    decade = y_low
    while decade <= y_high * 1.0001:
        y = sy(decade)
        parts.append(f'<line x1="{x0}" y1="{y:.1f}" x2="{x0 + width}" y2="{y:.1f}" '
                     'stroke="#ddd"/>')
        parts.append(f'<text x="{x0 - 6}" y="{y + 4:.1f}" text-anchor="end" '
                     f'font-size="12">{decade:g}</text>')
        decade *= 10
    parts.append(f'<text x="{x0 + width / 2}" y="{y0 + height + 36}" text-anchor="middle" '
                 'font-size="13">length of the first sequence</text>')
    parts.append(f'<text x="{x0 - 48}" y="{y0 + height / 2}" text-anchor="middle" '
                 f'font-size="13" transform="rotate(-90 {x0 - 48} {y0 + height / 2})">'
                 f'{unit}</text>')
    for index, (name, value, points) in enumerate(plotted):
        colour = COLOURS[index % len(COLOURS)]
        path = " ".join(f"{sx(x):.1f},{sy(y):.1f}" for x, y in points)
        parts.append(f'<polyline points="{path}" fill="none" stroke="{colour}" '
                     'stroke-width="2"/>')
        for x, y in points:
            parts.append(f'<circle cx="{sx(x):.1f}" cy="{sy(y):.1f}" r="3.5" fill="{colour}"/>')
        exponent = growth_exponent(runs, value, 0.02 if unit == "seconds" else 0)
        label = name if exponent is None else f"{name} (slope {round(exponent, 2) + 0.0:.2f})"
        legend_y = y0 + height + 62 + 17 * index
        parts.append(f'<line x1="{x0 + 10}" y1="{legend_y - 4}" x2="{x0 + 30}" '
                     f'y2="{legend_y - 4}" stroke="{colour}" stroke-width="3"/>')
        parts.append(f'<text x="{x0 + 36}" y="{legend_y}" font-size="12">{label}</text>')
    return parts


def write_svg(path, runs):
    width, height = 1040, 620
    parts = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
             f'viewBox="0 0 {width} {height}" font-family="sans-serif">',
             f'<rect width="{width}" height="{height}" fill="white"/>']
    time_series = [(name, value) for name, value in TIME_COLUMNS if name != "other"]
    memory_series = [(name, value) for name, value in MEMORY_COLUMNS
                     if name in ("peak", "after suffix structures", "after primary", "estimate")]
    parts += panel(80, 50, 400, 330, "corvane: time against length", "seconds", runs,
                   time_series)
    parts += panel(600, 50, 400, 330, "corvane: peak memory against length", "MB", runs,
                   memory_series)
    parts.append("</svg>")
    Path(path).write_text("\n".join(parts) + "\n")


def main():
    if len(sys.argv) < 4:
        sys.exit(USAGE)
    runs = sorted((Run(d) for d in sys.argv[3:]), key=lambda r: r.length)
    write_markdown(sys.argv[1], runs)
    write_svg(sys.argv[2], runs)


if __name__ == "__main__":
    main()

# SPDX-License-Identifier: MIT
# Helpers of bench/run: running Google Benchmark programs for their medians, timing commands
# with the kernel's peak-memory figure for each process, and the table of results.
import csv
import json
import os
import re
import statistics
import subprocess
import tempfile
import time

_UNIT_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1000.0}


def google_benchmark_medians(program, repetitions, extra=(), env=None, leading=()):
    """Runs a Google Benchmark program with repetitions and answers {name: median ms}, or None
    when the program failed. Benchmarks that skipped with an error are left out. leading:
    the program's own arguments, before the library's."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        result = subprocess.run([program, *leading, f"--benchmark_repetitions={repetitions}",
                                 f"--benchmark_out={out.name}", "--benchmark_out_format=json",
                                 *extra], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                env=env, text=True)
        if result.returncode != 0:
            return None
        try:
            report = json.load(open(out.name))
        except (OSError, ValueError):
            return None
    times = {}
    for entry in report.get("benchmarks", []):
        if entry.get("error_occurred") or entry.get("run_type") != "iteration":
            continue
        # A benchmark's own settings show in its name: "BM_Name/min_time:2.000".
        name = re.sub(r"(/(min_time:[\d.]+|iterations:\d+|manual_time|real_time))+$", "",
                      entry["run_name"])
        times.setdefault(name, []).append(entry["real_time"] * _UNIT_MS[entry["time_unit"]])
    return {name: statistics.median(values) for name, values in times.items()}


def measure(command, runs):
    """Runs command runs times, output to the null device. Answers (median wall ms, largest
    peak resident KiB), the peak as the kernel accounted it for that process. GNU time starts
    it: a process keeps its parent's peak across exec, and this Python's is larger than many
    of the programs measured."""
    times, peaks = [], []
    with tempfile.NamedTemporaryFile("r") as peak:
        for _ in range(runs):
            start = time.monotonic()
            subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak.name, *command],
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            times.append((time.monotonic() - start) * 1000.0)
            peak.seek(0)
            peaks.append(int(peak.read().split()[-1]))
    return statistics.median(times), max(peaks)


# A row of a script's own table: what (may hold spaces), ours, peer, ratio, target.
_SCRIPT_ROW = re.compile(r"^(?P<what>\S.*?)\s+(?P<ours>[\d.]+)\s+(?P<peer>[\d.]+)\s+"
                         r"(?P<ratio>[\d.]+)\s+(?P<target>[\d.]+)\s*$")


def script_rows(output):
    """The rows of the five-column table the bench scripts print."""
    rows = []
    for line in output.splitlines():
        match = _SCRIPT_ROW.match(line)
        if match:
            rows.append({k: (v if k == "what" else float(v)) for k, v in match.groupdict().items()})
    return rows


class Table:
    COLUMNS = ["what", "ours", "peer", "peer_value", "unit", "ratio", "target", "met"]

    def __init__(self):
        self.rows = []

    def add(self, what, ours, peer, peer_value, unit, target=None, note=""):
        """One comparison; target is the largest acceptable ours/peer ratio, None to report."""
        ratio = ours / peer_value if ours is not None and peer_value else None
        if ours is not None and peer_value is None and target is None:
            met = "time only"
        elif ratio is None:
            met = "no figure"
        elif target is None:
            met = "report"
        else:
            met = "yes" if ratio <= target else "NO"
        self.rows.append({"what": what, "ours": ours, "peer": peer, "peer_value": peer_value,
                          "unit": unit, "ratio": ratio, "target": target, "met": met,
                          "note": note})

    def missing(self, what, why):
        self.rows.append({"what": what, "ours": None, "peer": "", "peer_value": None, "unit": "",
                          "ratio": None, "target": None, "met": why, "note": ""})

    @staticmethod
    def _number(value, digits=1):
        return "" if value is None else f"{value:.{digits}f}"

    def print(self):
        head = f"{'what':<46} {'ours':>9} {'peer':<22} {'peer':>9} {'unit':<4} " \
               f"{'ratio':>6} {'target':>7}  met"
        print(head)
        print("-" * len(head))
        for r in self.rows:
            target = f"<={r['target']:.2f}" if r["target"] is not None else ""
            print(f"{r['what']:<46} {self._number(r['ours']):>9} {r['peer']:<22} "
                  f"{self._number(r['peer_value']):>9} {r['unit']:<4} "
                  f"{self._number(r['ratio'], 2):>6} {target:>7}  {r['met']}")

    def write_csv(self, path):
        with open(path, "w", newline="") as out:
            writer = csv.writer(out)
            writer.writerow(self.COLUMNS)
            for r in self.rows:
                writer.writerow([r["what"], self._number(r["ours"], 3), r["peer"],
                                 self._number(r["peer_value"], 3), r["unit"],
                                 self._number(r["ratio"], 3),
                                 "" if r["target"] is None else f"{r['target']:.2f}", r["met"]])

#!/usr/bin/python3
"""The static autoscan discovery against what a SciPy user would write.

Runs bench_autoscan once to write its spectra (--write-spectra) and once to
time them on those files (JSON output; it also leaves the peaks it found at
sensitivity 60 in found-ours.f64), then works through the same files with
NumPy/SciPy and prints one table:

  speed    milliseconds per channel for 1, 4 and 16 channels: the plain form
           of the tests, ours on the thread pool, ours on one core, and the
           same grid in SciPy (scipy.ndimage.uniform_filter1d at the ten
           widths, scipy.signal.find_peaks with the ten slopes as
           prominence, the same two-pass 25-sample grouping in NumPy)
  quality  found, missed and false peaks and the RMS wavelength error
           against the true centres, for ours, the SciPy grid and one tuned
           find_peaks pass on the raw spectrum

Needs Debian's python3-numpy and python3-scipy; run with /usr/bin/python3:

  /usr/bin/python3 bench/scipy_autoscan.py build-bench/bench/bench_autoscan
"""

import argparse
import bisect
import json
import os
import subprocess
import tempfile
import time

import numpy as np
from scipy import ndimage, signal

WIDTHS = [40 + 22 * k for k in range(10)]
SLOPES = [i * 0.029 / 9 + 0.001 for i in range(10)]
TOLERANCE = 25


def read_meta(directory):
    meta = {}
    with open(os.path.join(directory, "meta.txt")) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 2:
                meta[parts[0]] = parts[1]
    return meta


class Groups:
    """Keys more than TOLERANCE apart; x belongs to the smallest key >= x - 25
    when that key is <= x + 25. The keys are a sorted Python list searched
    with bisect: np.searchsorted would first copy the whole list into an
    array on every call."""

    def __init__(self):
        self.keys = []
        self.members = []

    def find(self, x):
        i = bisect.bisect_left(self.keys, x - TOLERANCE)
        if i < len(self.keys) and self.keys[i] <= x + TOLERANCE:
            return i
        return -1

    def add(self, x, value, with_member=True):
        i = self.find(x)
        if i >= 0:
            if with_member:
                self.members[i].append((x, value))
            return
        at = bisect.bisect_left(self.keys, x)
        self.keys.insert(at, x)
        self.members.insert(at, [(x, value)] if with_member else [])


def strongest(members):
    best = members[0]
    for m in members:
        if m[1] > best[1]:
            best = m
    return best


def grouped(lists, threshold):
    first = Groups()
    for peaks, values in lists:
        for x, v in zip(peaks, values):
            first.add(int(x), v)
    groups = Groups()
    for m in first.members:
        groups.add(strongest(m)[0], 0.0, with_member=False)
    for peaks, values in lists:
        for x, v in zip(peaks, values):
            groups.add(int(x), v)
    if not groups.keys:
        return []
    least = np.trunc(threshold * max(len(m) for m in groups.members))
    return [strongest(m)[0] for m in groups.members if len(m) > least]


def scipy_grid(s, threshold):
    lists = []
    for w in WIDTHS:
        g = ndimage.uniform_filter1d(s, size=2 * w, mode="nearest")
        for slope in SLOPES:
            peaks, _ = signal.find_peaks(g, prominence=slope)
            lists.append((peaks, s[peaks]))
    return grouped(lists, threshold)


def scipy_tuned(s):
    peaks, _ = signal.find_peaks(s, prominence=3.0, width=3)
    return list(peaks)


def score(found, truth, match_nm):
    """found: (channel, nm) pairs; truth: (channel, nm, isolated) rows."""
    used = set()
    hit = isolated_missed = 0
    squares = 0.0
    for channel, centre, isolated in truth:
        best = -1
        for i, (c, nm) in enumerate(found):
            d = abs(nm - centre)
            if i in used or c != channel or d > match_nm:
                continue
            if best < 0 or d < abs(found[best][1] - centre):
                best = i
        if best < 0:
            isolated_missed += int(isolated)
            continue
        used.add(best)
        hit += 1
        squares += (found[best][1] - centre) ** 2
    rms = 1000.0 * np.sqrt(squares / hit) if hit else 0.0
    return hit, len(truth) - hit, len(found) - hit, isolated_missed, rms


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("bench", help="path of the bench_autoscan executable")
    parser.add_argument("--dir", help="keep the spectra here (default: a temporary directory)")
    args = parser.parse_args()
    directory = args.dir or tempfile.mkdtemp(prefix="varnex-autoscan-")
    os.makedirs(directory, exist_ok=True)
    subprocess.run([args.bench, "--write-spectra=" + directory], check=True)
    run = subprocess.run([args.bench, "--spectra=" + directory, "--benchmark_format=json"],
                         check=True, capture_output=True, text=True)
    ours = {b["name"]: b for b in json.loads(run.stdout)["benchmarks"]}

    meta = read_meta(directory)
    channels = int(meta["channels"])
    samples = int(meta["samples"])
    first_nm, step_nm = float(meta["first_nm"]), float(meta["step_nm"])
    threshold, match_nm = float(meta["threshold"]), float(meta["match_nm"])
    powers = np.fromfile(os.path.join(directory, "powers.f64"), "<f8").reshape(channels, samples)
    truth = np.fromfile(os.path.join(directory, "centres.f64"), "<f8").reshape(-1, 3)
    truth = [(int(c), nm, bool(i)) for c, nm, i in truth]
    found_ours = np.fromfile(os.path.join(directory, "found-ours.f64"), "<f8").reshape(-1, 2)
    found_ours = [(int(c), nm) for c, nm in found_ours]

    speed = {"plain form (tests)": {}, "ours, thread pool": {}, "ours, one core": {},
             "SciPy grid": {}}
    names = {"plain form (tests)": "BM_Literal", "ours, thread pool": "BM_Ours",
             "ours, one core": "BM_OursOneCore"}
    for count in (1, 4, 16):
        for label, bench in names.items():
            key = "%s/%d%s" % (bench, count, "/real_time" if bench == "BM_Ours" else "")
            key = key if key in ours else "%s/%d/iterations:1" % (bench, count)
            rate = ours[key]["channels_per_s"] if key in ours else float("nan")
            speed[label][count] = 1000.0 / rate
        start = time.perf_counter()
        for c in range(count):
            scipy_grid(powers[c], threshold)
        speed["SciPy grid"][count] = 1000.0 * (time.perf_counter() - start) / count

    found_grid, found_tuned = [], []
    for c in range(channels):
        found_grid += [(c, first_nm + k * step_nm) for k in scipy_grid(powers[c], threshold)]
        found_tuned += [(c, first_nm + k * step_nm) for k in scipy_tuned(powers[c])]

    print("speed, ms per channel (%d samples per channel)" % samples)
    print("  %-22s %10s %10s %10s" % ("", "1 ch", "4 ch", "16 ch"))
    for label, row in speed.items():
        print("  %-22s %10.2f %10.2f %10.2f" % (label, row[1], row[4], row[16]))
    isolated = sum(1 for t in truth if t[2])
    print("\nquality at sensitivity 60: %d true peaks (%d isolated) in %d channels, "
          "match within %.2f nm" % (len(truth), isolated, channels, match_nm))
    print("  %-22s %7s %7s %7s %16s %8s" % ("", "found", "missed", "false", "isolated missed",
                                              "RMS pm"))
    for label, found in (("ours", found_ours), ("SciPy grid", found_grid),
                         ("SciPy tuned find_peaks", found_tuned)):
        print("  %-22s %7d %7d %7d %16d %8.2f" % ((label,) + score(found, truth, match_nm)))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Writes a demo set of recorded spectrum files for the demo configuration.

The spectrum-replay emulator plays these back when no interrogator is
attached. Each file is one acquisition of the four demo channels as text:
a title line "wl;ch0;ch1;ch2;ch3", then one line per wavelength (nm) with the
channel powers (dBm). Every channel holds three FBG peaks (Gaussian, near
1530, 1545 and 1560 nm, inside the demo sensors' windows) that drift slowly
and return to their start over one cycle of DISTINCT spectra, so the set
repeats without a jump, on a floor with some noise.

The replay dates every acquisition with the time in its file name and steps
through the names in order, starting over at the first after the last. The
names therefore run on, 200 ms apart from START (default: now), for the
whole set: the value chart keeps moving for as long as the named times do
(COUNT / 5 seconds; one hour by default) and goes back to the first time
only when the replay starts over. Only the first cycle is written out; the
later names are hard links to it, so an hour of names costs the disk one
cycle of spectra. Earlier demo files in DIRECTORY are removed first.
The spectra are deterministic for a given seed.

Usage: make-demo-spectra.py [--count N] [--distinct N] [--start TIME]
                            [--step NM] [--seed N] [DIRECTORY]
"""

import argparse
import datetime
import math
import os
import random
import sys

CHANNELS = 4
CENTRES = (1530.0, 1545.0, 1560.0)  # nm; the middle of the demo sensor windows
FIRST_NM = 1520.0
LAST_NM = 1570.0
FLOOR_DBM = -45.0
PEAK_DB = 35.0  # peak height above the floor
SIGMA_NM = 0.08  # Gaussian width of a grating
DRIFT_NM = 0.25  # largest departure of a peak from its start
NOISE_DB = 0.3
PERIOD_MS = 200  # spacing of the time stamps in the file names
PREFIX = "demo_"


def start_time(text):
    return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%S")


def remove_earlier_set(directory):
    for name in os.listdir(directory):
        if name.startswith(PREFIX) and (name.endswith(".csv") or name.endswith(".csv.tmp")):
            os.remove(os.path.join(directory, name))


def write_spectrum(path, keys, gratings, phase, rng):
    half_width = 6 * SIGMA_NM
    columns = []
    for channel in gratings:
        centres = [c + DRIFT_NM * math.sin(phase + p) for c, p in channel]
        column = []
        for x in keys:
            power = FLOOR_DBM + rng.gauss(0.0, NOISE_DB)
            for c in centres:
                if abs(x - c) < half_width:
                    linear = math.exp(-(x - c) ** 2 / (2 * SIGMA_NM ** 2))
                    power = max(power, FLOOR_DBM + PEAK_DB * linear)
            column.append(power)
        columns.append(column)
    with open(path + ".tmp", "w") as out:
        out.write("wl;" + ";".join("ch%d" % c for c in range(CHANNELS)) + "\n")
        for i, x in enumerate(keys):
            out.write("%.3f;" % x + ";".join("%.3f" % col[i] for col in columns) + "\n")
    os.replace(path + ".tmp", path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("directory", nargs="?", default="demo-spectra")
    parser.add_argument("--count", type=int, default=3600 * 1000 // PERIOD_MS,
                        help="number of files (default: one hour of names)")
    parser.add_argument("--distinct", type=int, default=50,
                        help="spectra in one drift cycle (default: 50, ten seconds)")
    parser.add_argument("--start", type=start_time, default=None,
                        help="local time of the first file, YYYY-MM-DDTHH:MM:SS (default: now)")
    parser.add_argument("--step", type=float, default=0.02, help="wavelength step in nm")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    if args.count < 1 or args.distinct < 1 or args.step <= 0:
        parser.error("count, distinct and step must be positive")

    rng = random.Random(args.seed)
    os.makedirs(args.directory, exist_ok=True)
    remove_earlier_set(args.directory)
    points = int(round((LAST_NM - FIRST_NM) / args.step)) + 1
    keys = [FIRST_NM + i * args.step for i in range(points)]
    # Each grating starts a little off its window's centre and has a phase
    # of its own, so the sensors do not move in step.
    gratings = [[(c + rng.uniform(-0.3, 0.3), rng.uniform(0, 2 * math.pi)) for c in CENTRES]
                for _ in range(CHANNELS)]
    start = args.start or datetime.datetime.now().replace(microsecond=0)
    cycle = min(args.distinct, args.count)
    first_cycle = []
    for k in range(args.count):
        stamp = start + datetime.timedelta(milliseconds=PERIOD_MS * k)
        name = "%s%s.%03d.csv" % (PREFIX, stamp.strftime("%Y-%m-%d_%H-%M-%S"),
                                  stamp.microsecond // 1000)
        path = os.path.join(args.directory, name)
        if k < cycle:
            write_spectrum(path, keys, gratings, 2 * math.pi * k / cycle, rng)
            first_cycle.append(path)
        else:
            os.link(first_cycle[k % cycle], path)
    print("Wrote %d demo spectrum files (%d distinct) to %s"
          % (args.count, cycle, args.directory))
    return 0


if __name__ == "__main__":
    sys.exit(main())

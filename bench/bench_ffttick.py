#!/usr/bin/python3
"""numpy reference for bench_ffttick, which runs it: the amplitude
spectra of one tick, 2 |numpy.fft.rfft(x)| / n and the maximum, for the same
100 series of n samples. Prints one line per n: "n seconds-per-tick"."""
import sys
import time

import numpy as np

SENSORS = 100


def series(n):
    j = np.arange(n)
    return [np.sin(0.01 * j * (s + 1)) + 0.001 * s for s in range(SENSORS)]


def tick(block):
    for x in block:
        a = 2.0 * np.abs(np.fft.rfft(x)) / len(x)
        a.max()


for n in (int(v) for v in sys.argv[1:]):
    block = series(n)
    runs = 0
    start = time.perf_counter()
    while time.perf_counter() - start < 2.0:
        tick(block)
        runs += 1
    print(n, (time.perf_counter() - start) / runs, flush=True)

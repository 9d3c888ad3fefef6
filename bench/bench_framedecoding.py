#!/usr/bin/env python3
"""numpy reference for bench_framedecoding: the same 4-channel frame body
turned into powers (numpy.frombuffer(buf, '>f8')) and the wavelength grid
1500 nm + i * 0.005 nm, in MB/s of frame bytes. Needs python3-numpy; the
test suite does not use it."""
import time

import numpy as np

CHANNELS = 4
POINTS = 20001

powers = -40.0 + (np.arange(CHANNELS * POINTS) % 97) * 0.1
body = powers.astype('>f8').tobytes()


def decode(buf):
    values = np.frombuffer(buf, '>f8').reshape(CHANNELS, POINTS)
    grid = 1500.0 + np.arange(POINTS, dtype=np.float64) * 0.005
    # One (wavelength, power) pair array per channel, as the reader's
    # containers hold them, in native byte order.
    out = np.empty((CHANNELS, POINTS, 2))
    out[:, :, 0] = grid
    out[:, :, 1] = values
    return out


def measure(fn, seconds=2.0):
    runs = 0
    start = time.perf_counter()
    while time.perf_counter() - start < seconds:
        fn(body)
        runs += 1
    elapsed = time.perf_counter() - start
    return runs / elapsed


rate = measure(decode)
print(f"numpy frombuffer+grid into pairs: {rate * len(body) / 1e6:8.1f} MB/s  {rate:8.1f} frames/s")
rate = measure(lambda b: (np.frombuffer(b, '>f8').astype(np.float64),
                          1500.0 + np.arange(POINTS) * 0.005))
print(f"numpy frombuffer+grid only:       {rate * len(body) / 1e6:8.1f} MB/s  {rate:8.1f} frames/s")

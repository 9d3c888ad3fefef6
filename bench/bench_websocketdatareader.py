#!/usr/bin/python3
"""numpy peer of bench_websocketdatareader: the work of
WebSocketDataReader::decodeSpectrum on the same spectrum message (4-byte
header, 20001 big-endian single-precision powers) for the same 8 channels,
to the same result, in the fastest numpy form found.

Per message it takes the local date and time once, then builds the filled
channel's points as the reader's point container holds them: a fresh
(20001, 2) float64 array of (wavelength nm, power) pairs, made by copying the
precomputed flat spectrum (the single-precision grid 1500 + i * 0.005 widened
to double, powers 0.0) and writing the power column from
numpy.frombuffer(buf, '>f4'), which swaps and widens in one strided pass.
The seven other channels share one read-only flat array, as the reader's flat
channels share one buffer. The result is a list of 8 records (switch id,
switch channel id, channel id, through-switch flag, points, time).

The grid and the flat spectrum are built once, outside the timing, as the
reader builds them once per process. Of the forms tried, copying the flat
spectrum and assigning the power column beat numpy.empty with two column
assignments, an explicit byteswap view and astype before the assignment.

Prints one line: "messages/s RATE", per second of this process's CPU time,
as Google Benchmark counts the C++ side. Needs python3-numpy."""
import datetime
import sys
import time

import numpy as np

POINTS = 20001
CHANNEL_IDS = list(range(1, 9))
SPECTRUM_CHANNEL = 3

powers = np.array([-40.0 + (i % 97) * 0.1 for i in range(POINTS)], dtype='>f4')
message = b"\0\0\0\0" + powers.tobytes()

GRID = (np.float32(1500.0)
        + np.arange(POINTS, dtype=np.float32) * np.float32(0.005)).astype(np.float64)
FLAT = np.zeros((POINTS, 2))
FLAT[:, 0] = GRID
FLAT.flags.writeable = False


def decode(buf):
    now = datetime.datetime.now()
    points = FLAT.copy()
    points[:, 1] = np.frombuffer(buf, '>f4', count=POINTS, offset=4)
    return [(-1, -1, ident, False, points if k == SPECTRUM_CHANNEL else FLAT, now)
            for k, ident in enumerate(CHANNEL_IDS)]


# The same result as the reader's: keys on the grid, powers as sent.
check = decode(message)[SPECTRUM_CHANNEL][4]
assert check[0, 0] == 1500.0 and check[POINTS - 1, 0] == 1600.0
assert np.array_equal(check[:, 1], powers.astype(np.float64))

seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 2.0
runs = 0
start = time.process_time()
while time.process_time() - start < seconds:
    decode(message)
    runs += 1
print("messages/s %.1f" % (runs / (time.process_time() - start)))

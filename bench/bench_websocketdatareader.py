#!/usr/bin/python3
"""numpy reference for bench_websocketdatareader: the same spectrum message
(4-byte header, 20001 big-endian single-precision powers) turned into powers
(numpy.frombuffer(buf, '>f4')) plus the single-precision wavelength grid
1500 + i * 0.005. Prints one line: "messages/s RATE", per second of this
process's CPU time, as Google Benchmark counts the C++ side. Needs
python3-numpy."""
import struct
import sys
import time

import numpy as np

POINTS = 20001

powers = np.array([-40.0 + (i % 97) * 0.1 for i in range(POINTS)], dtype='>f4')
message = b"\0\0\0\0" + powers.tobytes()


def decode(buf):
    values = np.frombuffer(buf, '>f4', count=POINTS, offset=4)
    grid = np.float32(1500.0) + np.arange(POINTS, dtype=np.float32) * np.float32(0.005)
    return grid, values


seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 2.0
runs = 0
start = time.process_time()
while time.process_time() - start < seconds:
    decode(message)
    runs += 1
print("messages/s %.1f" % (runs / (time.process_time() - start)))

#!/usr/bin/python3
"""Writes data/vibration.txt: a sequence of wavelengths of one vibration
sensor and, for each calculation, the value expected from the calculator's
vibration mode: S times the largest single-frequency amplitude 2|X_k|/N
(k = 1 .. N-1) of the last N = 256 wavelengths after removing their mean,
or 0.0 while fewer than 257 wavelengths have been seen. Run once by hand
(needs python3-numpy); the tests read the committed output.

First line: "S <value> count <n>"; then one line per calculation:
"<wavelength> <expected value>".
"""
import os
import numpy as np

N = 256
S = 2.5
count = 400
rng = np.random.default_rng(2026)
t = np.arange(count)
# Two tones, a slow drift and noise: the largest bin moves as the mix does.
wavelengths = (1550.0 + 0.02 * np.sin(2 * np.pi * 13 * t / N)
               + 0.012 * np.cos(2 * np.pi * 47.3 * t / N + 0.4)
               + 1e-5 * t + rng.normal(0.0, 0.002, count))

lines = ["S %r count %d" % (S, count)]
for i in range(count):
    if i < N:
        expected = 0.0
    else:
        x = wavelengths[i - N + 1:i + 1]
        X = np.fft.fft(x - x.mean())
        expected = S * np.max(2.0 * np.abs(X[1:]) / N)
    lines.append("%r %r" % (float(wavelengths[i]), float(expected)))

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "data", "vibration.txt"), "w") as out:
    out.write("\n".join(lines) + "\n")

#!/usr/bin/python3
"""Writes data/realfft.txt: inputs and numpy's real FFT of them, in the two
packed layouts of our FFT layer. Run once by hand (needs python3-numpy); the
tests read the committed output and do not need numpy.

Each case is three lines: "<layout> <n>", the n inputs, the n outputs.
Layout "fftpack": r0, r1, i1, r2, i2, ..., ending with r(n/2) for even n.
Layout "pow2": r0 .. r(n/2), then i1 .. i(n/2 - 1).
"""
import os
import numpy as np

rng = np.random.default_rng(718)
lines = []


def fmt(values):
    return " ".join(repr(float(v)) for v in values)


def fftpack(x):
    X = np.fft.rfft(x)
    n = len(x)
    out = [X[0].real]
    for k in range(1, (n + 1) // 2):
        out += [X[k].real, X[k].imag]
    if n % 2 == 0:
        out.append(X[n // 2].real)
    return out


def pow2(x):
    X = np.fft.rfft(x)
    n = len(x)
    return [X[k].real for k in range(n // 2 + 1)] + [X[k].imag for k in range(1, n // 2)]


for n in (1, 2, 3, 5, 12, 17, 100, 255):
    x = rng.normal(1550.0, 0.3, n)
    lines += ["fftpack %d" % n, fmt(x), fmt(fftpack(x))]
for n in (2, 4, 16, 256, 1024):
    x = rng.normal(0.0, 1.0, n)
    lines += ["pow2 %d" % n, fmt(x), fmt(pow2(x))]

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "data", "realfft.txt"), "w") as out:
    out.write("\n".join(lines) + "\n")

#!/usr/bin/python3
"""Writes data/rfft_amplitudes.txt, the reference the FFT tab's test compares
its live spectra with: for each length, the input series and its amplitude
spectrum 2 |rfft(x)| / n by numpy. Run once; the output is committed."""
import os

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "data", "rfft_amplitudes.txt"), "w") as out:
    out.write("# n, then the samples x, then 2|numpy.fft.rfft(x)|/n\n")
    for n in (7, 8, 1000):
        j = np.arange(n)
        x = 3.0 * np.sin(2 * np.pi * 0.21 * j) + 0.5 * np.cos(1.7 * j) + 0.002 * j - 1.25
        a = 2.0 * np.abs(np.fft.rfft(x)) / n
        out.write("%d\n" % n)
        out.write(" ".join(repr(float(v)) for v in x) + "\n")
        out.write(" ".join(repr(float(v)) for v in a) + "\n")

#!/usr/bin/python3
"""Checks a spectrum file of the FFT tab against numpy, reading it with the
csv module as a spreadsheet user would.

Usage: check_fftexport.py CSV SAMPLES N RATE DELIMITER QUOTED NAMES
SAMPLES holds one line of buffered samples per sensor (the newest N make the
frame, zero-padded); QUOTED is 0 or 1, or "-" for a file without a title;
NAMES lists the sensors, comma-separated. Prints the first difference and
exits 1, or exits 0."""
import csv
import sys

import numpy as np

path, samples_path, n, rate, delimiter, quoted, names = sys.argv[1:8]
n = int(n)
rate = float(rate)
names = names.split(",")
with open(samples_path) as f:
    frames = []
    for line in f:
        x = np.array([float(v) for v in line.split()])[-n:]
        frames.append(np.concatenate([x, np.zeros(n - len(x))]))


def fail(message):
    print(message)
    sys.exit(1)


with open(path, newline="", encoding="utf-8") as f:
    rows = list(csv.reader(f, delimiter=delimiter))

if quoted != "-":
    title = rows.pop(0)
    if quoted == "1":
        expected = [f"{s} {c}" for s in names for c in ("REX", "IMG", "V", "|A|/N")]
    else:
        expected = [f"{s}_{c}" for s in names for c in ("REX", "IMG", "V", "|A|/N")]
    if title != expected:
        fail(f"title {title} != {expected}")

if len(rows) != n // 2 + 1:
    fail(f"{len(rows)} data lines, expected {n // 2 + 1}")
data = np.array([[float(v) for v in row] for row in rows])
if data.shape[1] != 4 * len(frames):
    fail(f"{data.shape[1]} columns, expected {4 * len(frames)}")
k = np.arange(n // 2 + 1)
for i, frame in enumerate(frames):
    spectrum = np.fft.rfft(frame)
    checks = [
        ("REX", data[:, 4 * i], spectrum.real),
        ("IMG", data[:, 4 * i + 1], spectrum.imag),
        ("V", data[:, 4 * i + 2], k * rate / (n - 1)),
        ("|A|/N", data[:, 4 * i + 3], np.abs(spectrum) / n),
    ]
    for column, got, want in checks:
        worst = np.max(np.abs(got - want))
        if worst > 1e-8:
            fail(f"sensor {i} {column}: off by {worst}")

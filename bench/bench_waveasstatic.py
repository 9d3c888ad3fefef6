#!/usr/bin/env python3
"""Python reference for bench_waveasstatic: decodes the same wave-as-static
lines ("<ignored>:<3 hex digits per peak>:<wavelengths, comma-separated>")
into one sorted (wavelength, power) list per channel, the selected channel
with the amplitudes, the others with the fixed power, as the reader does.

Usage: bench_waveasstatic.py LINES_FILE CHANNELS SELECTED REPEAT
Prints: seconds lines_decoded. Standard library only."""
import sys
import time


def decode(line, channels, selected, fixed=0):
    fields = line.split(b":")
    if len(fields) != 3:
        return None
    _, codes, waves = fields
    items = waves.split(b",")
    m = len(items)
    if not codes or not waves or len(codes) != 3 * m:
        return None
    peaks = []
    for k, item in enumerate(items):
        try:
            wavelength = float(item)
        except ValueError:
            wavelength = 0.0
        try:
            amplitude = int(codes[3 * k:3 * k + 3], 16)
        except ValueError:
            amplitude = 0
        peaks.append((wavelength, amplitude))
    peaks.sort(key=lambda p: p[0])
    flat = [(w, fixed) for w, _ in peaks]
    return [peaks if c == selected else list(flat) for c in range(channels)]


def main():
    path, channels, selected, repeat = sys.argv[1], *map(int, sys.argv[2:5])
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")[:-1]
    decoded = 0
    start = time.perf_counter()
    for _ in range(repeat):
        for line in lines:
            if decode(line, channels, selected) is not None:
                decoded += 1
    print(f"{time.perf_counter() - start:.6f} {decoded}")


if __name__ == "__main__":
    main()

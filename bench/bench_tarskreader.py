#!/usr/bin/env python3
"""Python reference for bench_tarskreader: the same measurement datagrams
decoded with struct and assembled into one sweep per measurement (sample
lists per device channel, the wavelength scale with its drop count, one
(wavelength, power) list per channel), as the reader does.

Usage: bench_tarskreader.py FILE CHANNEL_IDS REPEAT
FILE holds the datagrams of one measurement, each preceded by its length as
a 4-byte little-endian number. Prints "SECONDS DATAGRAMS SWEEPS".
Standard library only."""
import struct
import sys
import time

SPECTRUM = (b"\xfa\xff\x02", b"\x80\xff\x02")
SCALE = b"\x83\xff\x02"
MARKS = b"\x86\xff\x02"


def read_datagrams(path):
    data = open(path, "rb").read()
    out, at = [], 0
    while at < len(data):
        (n,) = struct.unpack_from("<I", data, at)
        out.append(data[at + 4: at + 4 + n])
        at += 4 + n
    return out


class Reader:
    def __init__(self, channel_ids):
        self.ids = channel_ids
        self.spectra, self.scales, self.marks = [], [], []
        self.sweeps = 0

    def on_datagram(self, d):
        if len(d) != 1037:
            return
        head = d[:3]
        if head in SPECTRUM and d[9] <= 3 and d[10] <= 27:
            self.spectra.append((d[9], d[10], struct.unpack_from("<512H", d, 13)))
            if len(self.spectra) == 28 * 4 and len(self.scales) == 56 and len(self.marks) == 1:
                self.assemble()
        elif head == SCALE and d[10] <= 55:
            if d[10] == 0:
                self.spectra, self.scales, self.marks = [], [], []
            self.scales.append([float(v) for v in struct.unpack_from("<256I", d, 13)])
        elif head == MARKS and d[10] == 0:
            self.marks.append(struct.unpack_from("<256I", d, 13))

    def assemble(self):
        samples = {}
        for channel, _, values in self.spectra:
            samples.setdefault(channel, []).extend(float(v) for v in values)
        head = self.scales[0]
        n = max(0, int(head[0]) - 2)
        drop = int(head[1])
        scale = head[2:]
        for packet in self.scales[1:]:
            scale.extend(packet)
        scale = (scale + [0.0] * n)[:n]
        sweep = []
        for k in range(len(self.ids)):
            if k in samples:
                s = samples[k][drop:]
                s = (s + [0.0] * n)[:n]
                sweep.append(sorted(zip(scale, s)))
            else:
                sweep.append([(1510 + i * 0.0055807464248343215, -65.535) for i in range(14336)])
        self.sweeps += 1
        return sweep


def main():
    datagrams = read_datagrams(sys.argv[1])
    reader = Reader(list(range(int(sys.argv[2]))))
    repeat = int(sys.argv[3])
    start = time.perf_counter()
    for _ in range(repeat):
        for d in datagrams:
            reader.on_datagram(d)
    elapsed = time.perf_counter() - start
    print("%.6f %d %d" % (elapsed, repeat * len(datagrams), reader.sweeps))


if __name__ == "__main__":
    main()

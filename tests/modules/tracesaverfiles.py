#!/usr/bin/env python3
"""Independent reader of the trace recorder's files, for the tests.

bin PATH              prints {"size", "count", "wavelengths", "powers"}
text PATH DELIMITER   prints {"lines", "cells"}: the raw lines (UTF-8, line
                      ends removed) and the cells as the csv module reads
                      them (a delimiter of several characters is split
                      plainly: the csv module takes one character only)
Floats are printed as JSON numbers; NaN as null.
"""
import csv
import io
import json
import math
import struct
import sys


def read_bin(path):
    with open(path, "rb") as f:
        data = f.read()
    count = data[0]
    points = (len(data) - 1) // (4 * (count + 1))
    floats = [None if math.isnan(v) else v
              for v in struct.unpack_from("<%df" % (points * (count + 1)), data, 1)]
    return {
        "size": len(data),
        "count": count,
        "wavelengths": floats[:points],
        "powers": [floats[points * (k + 1):points * (k + 2)] for k in range(count)],
    }


def read_text(path, delimiter):
    with open(path, "r", encoding="utf-8", newline="") as f:
        text = f.read()
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if len(delimiter) == 1:
        cells = list(csv.reader(io.StringIO(text, newline=""), delimiter=delimiter))
    else:
        cells = [line.split(delimiter) for line in lines]
    return {"lines": lines, "cells": cells}


def main():
    form, path = sys.argv[1], sys.argv[2]
    if form == "bin":
        result = read_bin(path)
    elif form == "text":
        result = read_text(path, sys.argv[3])
    else:
        raise SystemExit("unknown form " + form)
    json.dump(result, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()

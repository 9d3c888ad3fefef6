#!/usr/bin/env python3
"""Independent reader of the scheduled export's day files, for the tests.

feruloblocks.py PATH   prints one line per record, its fields joined by "|";
                       fails on a byte-order mark, a non-UTF-8 byte, a
                       carriage return or a record without four fields.
"""
import csv
import sys


def main(path):
    with open(path, "rb") as f:
        data = f.read()
    if data.startswith(b"\xef\xbb\xbf"):
        sys.exit("byte-order mark")
    if b"\r" in data:
        sys.exit("carriage return")
    text = data.decode("utf-8")
    if text and not text.endswith("\n"):
        sys.exit("last line unterminated")
    for row in csv.reader(text.splitlines(), delimiter="\t"):
        if len(row) != 4:
            sys.exit("record of %d fields: %r" % (len(row), row))
        print("|".join(row))


if __name__ == "__main__":
    main(sys.argv[1])

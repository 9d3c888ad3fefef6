#!/usr/bin/env python3
"""Independent reader of the scheduled export's day files, for the tests.

feruloblocks.py PATH   prints one line per record, its fields joined by "|";
                       fails on a byte-order mark, a non-UTF-8 byte, a
                       carriage return, a record without four fields, a
                       value that is not fixed-point with three decimals
                       or a status other than 00, 04 and 08.
"""
import csv
import re
import sys

VALUE = re.compile(r"-?[0-9]{1,12}\.[0-9]{3}")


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
    for row in csv.reader(text.splitlines(), delimiter="\t", quoting=csv.QUOTE_NONE):
        if len(row) != 4:
            sys.exit("record of %d fields: %r" % (len(row), row))
        if not VALUE.fullmatch(row[2]):
            sys.exit("value field %r" % row[2])
        if row[3] not in ("00", "04", "08"):
            sys.exit("status %r" % row[3])
        print("|".join(row))


if __name__ == "__main__":
    main(sys.argv[1])

#!/usr/bin/env python3
"""Independent reader and writer of the spectrum files, for the tests.

read FORM PATH   prints the file's content as JSON; FORM is one of
                 bin-coupled, bin-data, bin-independent, text-coupled,
                 text-data, text-independent, csv
write KIND PATH  writes a viewer fixture; KIND is one of bin2, bin0,
                 csv-quoted, csv-columns, csv-comma
"""
import csv
import json
import struct
import sys


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, fmt):
        size = struct.calcsize(fmt)
        if self.pos + size > len(self.data):
            raise ValueError("read past the end at %d" % self.pos)
        values = struct.unpack_from(fmt, self.data, self.pos)
        self.pos += size
        return values if len(values) > 1 else values[0]

    def done(self):
        return self.pos == len(self.data)

    def byte_array(self):
        n = self.take(">I")
        value = self.data[self.pos:self.pos + n]
        self.pos += n
        return value.decode("ascii")

    def string(self):
        n = self.take(">I")
        if n == 0xFFFFFFFF:
            return None
        value = self.data[self.pos:self.pos + n].decode("utf-16-be")
        self.pos += n
        return value

    def powers(self):
        n = self.take(">i")
        return [self.take(">d") for _ in range(n)]

    def date_time(self):
        julian_day = self.take(">q")
        msecs = self.take(">I")
        spec = self.take(">b")
        if spec == 2:  # offset from UTC
            self.take(">i")
        elif spec == 3:  # time zone
            self.byte_array()
        return [julian_day, msecs, spec]


def read_binary(form, data):
    r = Reader(data)
    result = {}
    if form != "bin-data":
        result["header"] = [r.byte_array(), r.byte_array(), r.byte_array()]
    channels = []
    while not r.done():
        if form == "bin-coupled":
            channels.append({"time": r.date_time(), "useSwitch": r.take(">?"),
                             "intChannelId": r.take(">i"), "switchId": r.take(">i"),
                             "switchChannelId": r.take(">i"), "powers": r.powers()})
        elif form == "bin-independent":
            channels.append({"msecs": r.take(">q"), "useSwitch": r.take(">?"),
                             "intChannelId": r.take(">i"), "intChannelName": r.string(),
                             "switchId": r.take(">i"), "switchName": r.string(),
                             "switchChannelId": r.take(">i"), "switchChannelName": r.string(),
                             "powers": r.powers()})
        else:
            channels.append({"powers": r.powers()})
    result["channels"] = channels
    return result


def points(cells):
    return [[float(k), float(v)] for k, v in (cell.split(",") for cell in cells)]


def read_text(form, data):
    text = data.decode("utf-8")
    if "\r" in text:
        raise ValueError("carriage return in a text file")
    lines = text.split("\n")
    if lines[-1] != "":
        raise ValueError("last line without line feed")
    lines = lines[:-1]
    result = {}
    if form != "text-data":
        result["header"] = lines[:3]
        lines = lines[3:]
    channels = []
    for line in lines:
        cells = line.split(";") if line else []
        if form == "text-coupled":
            channels.append({"useSwitch": int(cells[0]), "intChannelId": int(cells[1]),
                             "switchId": int(cells[2]), "switchChannelId": int(cells[3]),
                             "points": points(cells[4:])})
        elif form == "text-independent":
            channels.append({"useSwitch": int(cells[0]), "intChannelId": int(cells[1]),
                             "intChannelName": cells[2], "switchId": int(cells[3]),
                             "switchName": cells[4], "switchChannelId": int(cells[5]),
                             "switchChannelName": cells[6], "points": points(cells[7:])})
        else:
            channels.append({"points": points(cells)})
    result["channels"] = channels
    return result


def read_csv(data):
    rows = list(csv.reader(data.decode("utf-8").splitlines(), delimiter=";"))
    return {"rows": rows, "firstLine": data.decode("utf-8").split("\n")[1 if rows else 0]}


def write_fixture(kind, path):
    wavelengths = [1500.0 + 0.005 * i for i in range(20001)]
    if kind == "bin2":
        with open(path, "wb") as f:
            f.write(bytes([2]))
            f.write(struct.pack("<20001f", *wavelengths))
            f.write(struct.pack("<20001f", *[-50.0 + (i % 7) for i in range(20001)]))
            f.write(struct.pack("<20001f", *[-40.0] * 20001))
    elif kind == "bin0":
        with open(path, "wb") as f:
            f.write(bytes([0]) + struct.pack("<3f", 1500.0, 1500.5, 1501.0))
    elif kind == "csv-quoted":
        with open(path, "w", encoding="utf-8", newline="") as f:
            w = csv.writer(f, delimiter=";", quoting=csv.QUOTE_NONNUMERIC, lineterminator="\n")
            w.writerow(["WaveLength", "Канал 1", "Channel 2"])
            w.writerow([1500.0, -10.5, -20.25])
            w.writerow([1500.005, -11.0, -21.0])
    elif kind == "csv-columns":
        with open(path, "w", encoding="utf-8", newline="") as f:
            f.write("WaveLength;A;B\n1500.000;1.0;2.0\n1500.005;1.5\n")
    elif kind == "csv-comma":
        with open(path, "w", encoding="utf-8", newline="") as f:
            f.write("WaveLength,A,B\n1500.000,1.0,2.0\n")
    else:
        raise ValueError(kind)


def main():
    command, kind, path = sys.argv[1:4]
    if command == "write":
        write_fixture(kind, path)
        return
    with open(path, "rb") as f:
        data = f.read()
    if kind.startswith("bin"):
        result = read_binary(kind, data)
    elif kind.startswith("text"):
        result = read_text(kind, data)
    else:
        result = read_csv(data)
    print(json.dumps(result, ensure_ascii=False))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""A binary 5 Hz interrogator on UDP loopback ports, for tests and benchmarks.

Listens on 127.0.0.1 (its main port, printed as "port N" once bound) and
acts only on commands that come from the given auxiliary port; every
datagram it receives is recorded with its source port. It answers the gain
read, and after the start command streams measurements to the auxiliary
port from a socket of its own: 56 wavelength-scale packets, one time-marks
packet and 28 spectrum packets per entry of the active list the start
command carries. The stop command ends the stream. Standard library only.

Control lines on stdin, each answered by one line on stdout:
  received          the datagrams received since the last call, as
                    "HEX@PORT" separated by spaces ("-" for none)
  gain MODE         full (120 bytes, prefix at 10) | short (prefix with 100
                    bytes) | silent
  scale N D         value 0 (point count + 2) and value 1 (samples to drop)
                    of scale packet 0; default 14336 0
  sample V          every spectrum sample is V (default: a ramp per channel,
                    (channel + 1) * 1000 + index % 1000)
  lock L1,L2,...    lock value of successive measurements (the last repeats)
  period MS         time between measurement starts (default 200)
  pace 0|1          1 (default): spread each measurement over 80 % of the period;
                    0: send it as one burst
  count N           measurements per start; 0 for no limit (default 0)
  fault KIND [N]    next measurement only: drop | reorder | duplicate |
                    twomarks (a second time-marks packet) | nomarks |
                    late N (start N ms late) | dupelast (repeat the last packet)
  peaks N           send one peaks packet (120 values, value i = N + i)
  raw HEX           send these bytes as one datagram to the auxiliary port
  stats             "sent DATAGRAMS MEASUREMENTS streaming": a measurement counts
                    once its last datagram has gone out
  quit
"""

import argparse
import select
import socket
import struct
import sys
import time

STOP = bytes.fromhex("FF82010000000000000000000000")
START = bytes.fromhex("FF3B010000000000000000700000")
GAIN_SET = bytes.fromhex("FF3E0100000000000000000058")
GAIN_READ = bytes.fromhex("FF3D010000000000000000002C")


def packet(prefix, channel, number, payload):
    header = bytes(6) + bytes([channel & 0xFF, number & 0xFF]) + bytes(2)
    return prefix + header + payload


class Emulator:
    def __init__(self, aux):
        self.aux = aux
        self.main = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.main.bind(("127.0.0.1", 0))
        self.data = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.data.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4 << 20)
        self.data.bind(("127.0.0.1", 0))
        self.received = []
        self.gain = "full"
        self.scale_head = (14336, 0)
        self.sample = None
        self.locks = [5]
        self.period = 0.2
        self.pace = True
        self.count = 0
        self.faults = []
        self.active = None  # None: not streaming
        self.sent = 0
        self.measurements = 0  # started, for the lock sequence
        self.completed = 0  # every datagram sent
        self.left = 0
        self.next_at = 0.0
        self.queue = []  # (due time, bytes) of the measurement in flight
        self.cache = {}

    def send(self, data):
        self.data.sendto(data, ("127.0.0.1", self.aux))
        self.sent += 1

    # Packets of one measurement ------------------------------------------
    def scale_packets(self):
        key = ("scale", self.scale_head)
        if key not in self.cache:
            points = [15100000 + 56 * i for i in range(56 * 256)]
            values = list(self.scale_head) + points[: 56 * 256 - 2]
            self.cache[key] = [
                packet(b"\x83\xff\x02", 0, p, struct.pack("<256I", *values[256 * p: 256 * p + 256]))
                for p in range(56)]
        return self.cache[key]

    def spectrum_packets(self, channel):
        key = ("spectrum", channel, self.sample)
        if key not in self.cache:
            if self.sample is None:
                samples = [((channel + 1) * 1000 + i % 1000) & 0xFFFF for i in range(28 * 512)]
            else:
                samples = [self.sample] * (28 * 512)
            self.cache[key] = [
                packet(b"\xfa\xff\x02", channel, p, struct.pack("<512H", *samples[512 * p: 512 * p + 512]))
                for p in range(28)]
        return self.cache[key]

    def marks_packet(self, lock):
        values = [7, 0, lock] + list(range(3, 256))
        return packet(b"\x86\xff\x02", 0, 0, struct.pack("<256I", *values))

    def measurement(self):
        lock = self.locks[min(self.measurements, len(self.locks) - 1)]
        packets = list(self.scale_packets())
        fault = self.faults.pop(0) if self.faults else None
        marks = self.marks_packet(lock)
        if fault != ("nomarks",):
            packets.append(marks)
        if fault == ("twomarks",):
            packets.append(marks)
        for channel in self.active:
            packets.extend(self.spectrum_packets(channel))
        if fault == ("drop",):
            del packets[len(packets) // 2 + 5]
        elif fault == ("reorder",):
            i = len(packets) - 10
            packets[i], packets[i + 1] = packets[i + 1], packets[i]
        elif fault == ("duplicate",):
            i = len(packets) - 10
            packets.insert(i, packets[i])
        elif fault == ("dupelast",):
            packets.append(packets[-1])
        delay = fault[1] / 1000.0 if fault and fault[0] == "late" else 0.0
        return packets, delay

    # Loop ------------------------------------------------------------------
    def on_command(self, data, port):
        self.received.append(data.hex().upper() + "@%d" % port)
        if port != self.aux:
            return
        if data == STOP:
            self.active = None
            self.queue = []
        elif data.startswith(START) and len(data) >= len(START):
            self.active = [b for b in data[len(START):]]
            self.left = self.count
            # The first measurement takes a period to acquire.
            self.next_at = time.monotonic() + self.period
        elif data == GAIN_READ:
            if self.gain == "full":
                reply = bytes(range(10)) + b"\x3d\xff\x02" + bytes(107)
            elif self.gain == "short":
                reply = b"\x3d\xff\x02" + bytes(97)
            else:
                return
            self.main.sendto(reply, ("127.0.0.1", port))

    def tick(self):
        now = time.monotonic()
        if self.queue:
            while self.queue and self.queue[0][0] <= now:
                self.send(self.queue.pop(0)[1])
            if not self.queue:
                self.completed += 1
            return
        if self.active is None or now < self.next_at:
            return
        if self.count and self.left <= 0:
            return
        packets, delay = self.measurement()
        start = self.next_at + delay
        spread = self.period * 0.8 if self.pace else 0.0
        step = spread / max(1, len(packets))
        self.queue = [(start + i * step, p) for i, p in enumerate(packets)]
        self.next_at = start + self.period
        self.measurements += 1
        self.left -= 1

    def control(self, line):
        words = line.split()
        if not words:
            return "?"
        cmd, args = words[0], words[1:]
        if cmd == "received":
            out = " ".join(self.received) or "-"
            self.received = []
            return out
        if cmd == "gain":
            self.gain = args[0]
        elif cmd == "scale":
            self.scale_head = (int(args[0]), int(args[1]))
        elif cmd == "sample":
            self.sample = int(args[0])
        elif cmd == "lock":
            self.locks = [int(v) for v in args[0].split(",")]
        elif cmd == "period":
            self.period = int(args[0]) / 1000.0
        elif cmd == "pace":
            self.pace = args[0] == "1"
        elif cmd == "count":
            self.count = int(args[0])
        elif cmd == "fault":
            self.faults.append((args[0], int(args[1])) if len(args) > 1 else (args[0],))
        elif cmd == "peaks":
            base = int(args[0])
            self.send(b"\x81\xff\x02" + bytes(10) + struct.pack("<120I", *range(base, base + 120)))
        elif cmd == "raw":
            self.send(bytes.fromhex(args[0]))
        elif cmd == "stats":
            return "sent %d %d %d" % (self.sent, self.completed, self.active is not None)
        else:
            return "?"
        return "ok"

    def run(self):
        print("port %d" % self.main.getsockname()[1], flush=True)
        while True:
            timeout = 0.001 if (self.queue or self.active is not None) else 0.05
            ready, _, _ = select.select([self.main, sys.stdin], [], [], timeout)
            if self.main in ready:
                data, (_, port) = self.main.recvfrom(65536)
                self.on_command(data, port)
            if sys.stdin in ready:
                line = sys.stdin.readline()
                if not line or line.strip() == "quit":
                    return
                print(self.control(line.strip()), flush=True)
            self.tick()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("aux", type=int, help="the auxiliary port of the reader")
    Emulator(parser.parse_args().aux).run()


if __name__ == "__main__":
    main()

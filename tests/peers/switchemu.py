#!/usr/bin/env python3
"""A 1xN optical switch on a serial line, for tests and benchmarks.

Speaks one of three command sets (classic, leoni, sercalo) on the given
terminal, keeps its position, records every byte it receives and, on request,
misbehaves. Standard library only.

Control lines on stdin, each answered by one line on stdout:
  fault MODE [MS]  none | silent | garbage | overlong | unterminated |
                   lfonly | wrongecho | err | wrongchan (a position query
                   names the next channel) | pause (MS inside each reply,
                   default 300)
  received         hex of the bytes received since the last call
  position         the current channel, counted from 0
  quit
"ready" is printed once the line is open.
"""

import argparse
import os
import select
import sys
import termios
import time
import tty


class Switch:
    def __init__(self, kind, channels):
        self.kind = kind
        self.channels = channels
        self.position = 0  # counted from 0
        self.error = 0
        self.i2c = bytearray(range(16))

    def end(self):
        return b"\r\n" if self.kind in ("leoni", "sercalo") else b"\n"

    def answer(self, line):
        """The reply to one command line (without its line end); b"" for none."""
        handler = getattr(self, "cmd_" + self.kind)
        return handler(line.strip())

    def cmd_classic(self, line):
        if line == b"*idn?":
            return b"Varnex emulated optical switch 1x%d, classic\n" % self.channels
        if line == b"*channum?":
            return b"%d\n" % self.channels
        if line == b"*state?":
            return b"chan %d\n" % self.position
        if line == b"*error?":
            return b"%d\n" % self.error
        if line.startswith(b":switch:chan "):
            try:
                ch = int(line.split()[-1])
            except ValueError:
                ch = -1
            if 0 <= ch < self.channels:
                self.position, self.error = ch, 0
                return b"1\n"
            self.error = 4
            return b"0\n"
        if line.startswith(b":i2c:read "):
            n = int(line.split()[-1])
            return b"0x" + bytes(self.i2c[:n]).hex().encode() + b"\n"
        if line.startswith(b":i2c:write 0x"):
            data = bytes.fromhex(line[len(b":i2c:write 0x"):].decode())
            self.i2c[:len(data)] = data
            return b"1\n"
        self.error = 3
        return b""

    def cmd_leoni(self, line):
        if line == b"type?":
            return b"eol 1x%d\r\n" % self.channels
        if line == b"ch?":
            return b"%d\r\n" % (self.position + 1)
        if line.startswith(b"ch"):
            try:
                ch = int(line[2:]) - 1
            except ValueError:
                return b""
            if 0 <= ch < self.channels:
                self.position = ch
        return b""

    def cmd_sercalo(self, line):
        word, _, arg = line.partition(b" ")
        if word == b"ID":
            return b"ID SERCALO SW1x%d-9N|SN 4711\r\n" % self.channels
        if word == b"POS":
            return b"POS %d\r\n" % (self.position + 1)
        if word == b"SET":
            try:
                ch = int(arg) - 1
            except ValueError:
                ch = -1
            if 0 <= ch < self.channels:
                self.position = ch
                return b"SET %d\r\n" % (ch + 1)
            return b"ERR 3\r\n"
        return b"ERR 1\r\n"


def spoil(reply, mode, end):
    """The reply as a faulty switch would send it; None: send `reply` in two halves."""
    if mode == "silent":
        return b""
    if mode == "garbage":
        return b"?#!&%" + end
    if mode == "overlong":
        return b"A" * 100 + end
    if mode == "unterminated":
        return reply.rstrip(b"\r\n")
    if mode == "lfonly":
        return reply.rstrip(b"\r\n") + b"\n"
    if mode == "wrongecho":
        word, sep, rest = reply.partition(b" ")
        return b"XYZ" + sep + rest if sep else b"XYZ" + end
    if mode == "err":
        return b"ERR 12" + end
    if mode == "wrongchan" and reply.rstrip(b"\r\n").isdigit():
        return b"%d" % (int(reply) + 1) + end
    return reply


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port")
    parser.add_argument("kind", choices=("classic", "leoni", "sercalo"))
    parser.add_argument("--channels", type=int, default=8)
    args = parser.parse_args()

    fd = os.open(args.port, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    attrs = termios.tcgetattr(fd)
    attrs[3] &= ~termios.ECHO
    termios.tcsetattr(fd, termios.TCSANOW, attrs)

    switch = Switch(args.kind, args.channels)
    mode, pause_ms = "none", 300
    received = bytearray()
    pending = b""
    out = sys.stdout
    out.write("ready\n")
    out.flush()

    def serve(data):
        nonlocal pending
        received.extend(data)
        pending += data
        while b"\n" in pending:
            # Every set's commands end in LF, the Leoni ones after a CR.
            line, _, pending = pending.partition(b"\n")
            reply = switch.answer(line.rstrip(b"\r"))
            if not reply:
                continue
            if mode == "pause":
                half = max(1, len(reply) // 2)
                os.write(fd, reply[:half])
                time.sleep(pause_ms / 1000.0)
                os.write(fd, reply[half:])
                continue
            reply = spoil(reply, mode, switch.end())
            if reply:
                os.write(fd, reply)

    stdin = sys.stdin.buffer
    while True:
        ready, _, _ = select.select([fd, stdin], [], [])
        if fd in ready:
            serve(os.read(fd, 4096))
            continue
        command = stdin.readline()
        if not command:
            break
        words = command.split()
        if not words:
            continue
        if words[0] == b"fault":
            mode = words[1].decode()
            pause_ms = int(words[2]) if len(words) > 2 else 300
            out.write("ok\n")
        elif words[0] == b"received":
            # Take in what is still on its way before reporting.
            while select.select([fd], [], [], 0.03)[0]:
                serve(os.read(fd, 4096))
            out.write(bytes(received).hex() + "\n")
            received.clear()
        elif words[0] == b"position":
            out.write("%d\n" % switch.position)
        elif words[0] == b"quit":
            break
        else:
            out.write("unknown\n")
        out.flush()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The Python reference for bench_switchdevices: a plain client that makes the
same exchanges with the same switch emulator, on the same pseudo-terminal.

usage: bench_switchclient.py PORT KIND COUNT; prints the seconds COUNT
exchanges took.
"""

import os
import select
import sys
import time
import tty

EXCHANGES = {
    "sercalo": (b"POS\n", b"\r\n"),
    "leoni": (b"ch?\r\n", b"\r\n"),
    "classic": (b"*state?\n", b"\n"),
}


def main():
    port, kind, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    command, end = EXCHANGES[kind]
    fd = os.open(port, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    start = time.perf_counter()
    for _ in range(count):
        os.write(fd, command)
        reply = b""
        while not reply.endswith(end):
            if not select.select([fd], [], [], 1.0)[0]:
                sys.exit("no reply")
            reply += os.read(fd, 64)
    print(time.perf_counter() - start)
    os.close(fd)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The Python reference for bench_devicechain: a plain loop replaying the
command lines the switch emulator received from the device chain, one
exchange at a time, on the same pseudo-terminal.

usage: bench_devicechain.py PORT FILE; FILE holds the bytes the Sercalo
emulator received, every line of which it answers with one CR LF line.
Prints the seconds the replay took and the bytes exchanged (sent + received).
"""

import os
import select
import sys
import time
import tty


def main():
    port, path = sys.argv[1], sys.argv[2]
    with open(path, "rb") as f:
        lines = f.read().splitlines(keepends=True)
    fd = os.open(port, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    exchanged = 0
    start = time.perf_counter()
    for line in lines:
        os.write(fd, line)
        exchanged += len(line)
        reply = b""
        while not reply.endswith(b"\r\n"):
            if not select.select([fd], [], [], 1.0)[0]:
                sys.exit("no reply to %r" % line)
            reply += os.read(fd, 256)
        exchanged += len(reply)
    print(time.perf_counter() - start, exchanged)
    os.close(fd)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Minimal client for bench_autoscanscan: sends the 16-channel dynamic
autoscan sweep to host:port exactly as the reader does (one TCP connection per
command, the command plus CR LF, the answer read up to CR LF, the acceptance
rule checked) and prints the wall time of the whole sweep in seconds. Run by
the benchmark; standard library only."""
import socket
import sys
import time


def sweep(channels, steps=11):
    commands = [(b":ACQU:STAR", False)]
    commands += [(b":ACQU:CONF:THRE:CHAN:%d:200" % i, False) for i in range(channels)]
    for k in range(steps):
        commands += [(b":ACQU:CONF:GAIN:CHAN:%d:%d" % (i, 3 * k), False)
                     for i in range(channels)]
        commands += [(b":ACQU:OSAT:CHAN:%d?" % i, True) for i in range(channels)]
    commands.append((b":ACQU:STOP", False))
    return commands


def send(host, port, command):
    with socket.create_connection((host, port)) as s:
        s.sendall(command + b"\r\n")
        answer = b""
        while b"\r\n" not in answer:
            chunk = s.recv(4096)
            if not chunk:
                raise RuntimeError("connection closed")
            answer += chunk
    return answer.split(b"\r\n", 1)[0]


def main():
    host, port, channels = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    commands = sweep(channels)
    peaks = 0
    start = time.perf_counter()
    for command, query in commands:
        answer = send(host, port, command)
        if query:
            if not answer.startswith(b":ACK"):
                raise RuntimeError("denied")
            if answer.startswith(b":ACK:"):
                wavelengths, powers = answer[5:].split(b";")
                peaks += len(wavelengths.split(b","))
        elif answer != b":ACK":
            raise RuntimeError("denied")
    elapsed = time.perf_counter() - start
    print(f"{elapsed:.9f} {len(commands)} {peaks}")


if __name__ == "__main__":
    main()

"""The control side shared by the Python network peers: "port N" once the
peer listens, then one answer line per control line on stdin until "quit"
or the end of stdin."""

import argparse
import asyncio
import inspect
import logging
import sys


def listen_port():
    """The port asked for by --port (default 0: any); the libraries' own
    logging is silenced, so stdout carries only the control answers."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    logging.disable(logging.CRITICAL)
    return parser.parse_args().port


async def answer_commands(port, command):
    """`command(line)` returns the answer text, or a coroutine giving it."""
    print("port %d" % port, flush=True)
    loop = asyncio.get_running_loop()
    while True:
        line = await loop.run_in_executor(None, sys.stdin.readline)
        if not line or line.strip() == "quit":
            return
        answer = command(line)
        if inspect.isawaitable(answer):
            answer = await answer
        print(answer, flush=True)

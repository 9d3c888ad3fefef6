#!/usr/bin/python3
"""A Modbus TCP interrogator for tests and benchmarks (python3-pymodbus).

Serves input registers to unit 1 on 127.0.0.1 and records every request.
Prints "port N" once listening, then answers each control line on stdin
with one line on stdout:
  set ADDR V...   input registers from protocol address ADDR: "ok"
  fail ADDR       requests starting at ADDR get exception 02: "ok"
  requests        "requests" then "UNIT:FC:ADDR:COUNT" per request since
                  the last call, in arrival order
  count           number of requests served so far
  quit
"""

import asyncio

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.server.async_io import ModbusTcpServer

from peercontrol import answer_commands, listen_port

UNIT = 1


class RecordingSlave(ModbusSlaveContext):
    def __init__(self, peer, **kwargs):
        super().__init__(**kwargs)
        self.peer = peer

    def validate(self, fc_as_hex, address, count=1):
        self.peer.log.append("%d:%d:%d:%d" % (self.peer.unit, fc_as_hex, address, count))
        self.peer.total += 1
        if address in self.peer.failing:
            return False
        return super().validate(fc_as_hex, address, count)


class RecordingContext(ModbusServerContext):
    def __init__(self, peer, slaves):
        super().__init__(slaves=slaves, single=False)
        self.peer = peer

    def __getitem__(self, unit):
        self.peer.unit = unit
        return super().__getitem__(unit)


class Peer:
    def __init__(self):
        self.log = []
        self.total = 0
        self.unit = -1
        self.failing = set()
        self.registers = ModbusSequentialDataBlock(0, [0] * 65536)
        slave = RecordingSlave(self, ir=self.registers, zero_mode=True)
        self.context = RecordingContext(self, {UNIT: slave})

    def command(self, line):
        words = line.split()
        if not words:
            return "?"
        if words[0] == "set":
            self.registers.setValues(int(words[1]), [int(v) for v in words[2:]])
            return "ok"
        if words[0] == "fail":
            self.failing.add(int(words[1]))
            return "ok"
        if words[0] == "requests":
            text = " ".join(["requests"] + self.log)
            self.log = []
            return text
        if words[0] == "count":
            return str(self.total)
        return "?"


async def main():
    port = listen_port()
    peer = Peer()
    loop = asyncio.get_running_loop()
    server = ModbusTcpServer(peer.context, address=("127.0.0.1", port),
                             allow_reuse_address=True, loop=loop)
    serving = asyncio.create_task(server.serve_forever())
    await server.serving
    await answer_commands(server.server.sockets[0].getsockname()[1], peer.command)
    serving.cancel()
    await server.server_close()


if __name__ == "__main__":
    asyncio.run(main())

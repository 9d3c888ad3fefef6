#!/usr/bin/python3
"""The pymodbus TCP server that bench_modbusserver measures beside ModBusServer.

  bench_modbusserver.py PORT SENSORS RATE_HZ

Serves 2 x SENSORS input registers from address 0 and, RATE_HZ times a
second, writes the next sequence number into all of them as a single
precision float, low word first, as ModBusServer does with both order flags
false. Prints "ready" once listening; runs until killed.
"""

import asyncio
import struct
import sys

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.server import StartAsyncTcpServer


def words(value):
    low, high = struct.unpack("<HH", struct.pack("<f", float(value)))
    return [low, high]


async def feed(slave, sensors, rate_hz):
    sequence = 0
    while True:
        sequence += 1
        # One call, so no request sees half a vector.
        slave.setValues(4, 0, words(sequence) * sensors)
        await asyncio.sleep(1.0 / rate_hz)


async def main(port, sensors, rate_hz):
    slave = ModbusSlaveContext(ir=ModbusSequentialDataBlock(0, [0] * (2 * sensors + 1)),
                               zero_mode=True)
    context = ModbusServerContext(slaves=slave, single=True)
    server = await StartAsyncTcpServer(context=context, address=("127.0.0.1", port),
                                       defer_start=True)
    serving = asyncio.get_running_loop().create_task(server.serve_forever())
    await server.serving
    asyncio.get_running_loop().create_task(feed(slave, sensors, rate_hz))
    print("ready", flush=True)
    await serving


if __name__ == "__main__":
    asyncio.run(main(int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])))

#!/usr/bin/python3
"""A "WebSocket" interrogator's sensor table for tests (python3-websockets).

Listens on 127.0.0.1, answers a read request with its table and a write
command with a short answer, and checks every byte it gets against the
format: a read request is 20 00 00 00 0D and 27 zeros; a write command is
32904 bytes, 88 80 00 00, 0x17, zeros to byte 8, two zero-padded UTF-8 texts
at 8 and 72, channel blocks at 136 + 3328c (records of 26 bytes numbered
1, 2, 3 from slot 0 without gaps, bytes 16-24 zero), zeros from 26760.
Prints "port N" once listening, then answers each control line on stdin:
  record C J CENTRE LEFT RIGHT  slot J of channel C of the table (f64, f32, f32)
  size N       bytes of the reply (shorter cuts the table, longer pads zeros)
  nan C J      slot J of channel C gets a NaN centre
  silent       answer nothing from now on
  clear        empty table, full size, answering again
  got          "got R W" read requests and write commands received
  mismatches   "mismatches" then one word per mismatch found
  texts        "texts" then the two texts of the last command (hex of UTF-8)
  block C      "block" then "k:centre:left:right" per record of channel C of
               the last command (centre repr, offsets as %.9g)
  connections  number of connections accepted so far
  quit
"""

import asyncio
import math
import struct

import websockets

from peercontrol import answer_commands, listen_port

CHANNELS = 8
RECORDS = 128
RECORD = 26
BLOCK = RECORDS * RECORD
REPLY = 4 + CHANNELS * BLOCK
COMMAND = 32904
BLOCKS_AT = 136
PADDING_AT = BLOCKS_AT + CHANNELS * BLOCK


class Peer:
    def __init__(self):
        self.clear()
        self.connections = 0
        self.requests = 0
        self.commands = 0
        self.mismatches = []
        self.last_command = None

    def clear(self):
        self.table = bytearray(REPLY)
        self.size = REPLY
        self.answering = True

    def reply(self):
        data = bytes(self.table[:self.size])
        return data + bytes(max(0, self.size - len(data)))

    def check_command(self, message):
        if len(message) != COMMAND:
            self.mismatches.append("command-length-%d" % len(message))
            return
        if message[5:8] != bytes(3):
            self.mismatches.append("command-bytes-5-7")
        for name, at in (("text1", 8), ("text2", 72)):
            text = message[at:at + 64].rstrip(b"\0")
            if b"\0" in text:
                self.mismatches.append(name + "-padding")
        if message[PADDING_AT:] != bytes(COMMAND - PADDING_AT):
            self.mismatches.append("command-tail")
        for c in range(CHANNELS):
            block = message[BLOCKS_AT + c * BLOCK:BLOCKS_AT + (c + 1) * BLOCK]
            ended = False
            for j in range(RECORDS):
                record = block[j * RECORD:(j + 1) * RECORD]
                if struct.unpack_from("<d", record)[0] == 0.0:
                    ended = True
                    if record != bytes(RECORD):
                        self.mismatches.append("block%d-slot%d-not-empty" % (c, j))
                    continue
                if ended:
                    self.mismatches.append("block%d-gap-before-%d" % (c, j))
                if record[16:25] != bytes(9):
                    self.mismatches.append("block%d-slot%d-reserved" % (c, j))
                if record[25] != j + 1:
                    self.mismatches.append("block%d-slot%d-number-%d" % (c, j, record[25]))

    async def serve(self, websocket, _path=None):
        self.connections += 1
        try:
            async for message in websocket:
                if not isinstance(message, bytes):
                    self.mismatches.append("text-message")
                    continue
                if message[:5] == bytes([0x20, 0, 0, 0, 0x0D]):
                    self.requests += 1
                    if message != bytes([0x20, 0, 0, 0, 0x0D]) + bytes(27):
                        self.mismatches.append("request-%d-bytes" % len(message))
                    if self.answering:
                        await websocket.send(self.reply())
                elif message[:5] == bytes([0x88, 0x80, 0, 0, 0x17]):
                    self.commands += 1
                    self.last_command = message
                    self.check_command(message)
                    if self.answering:
                        await websocket.send(b"done")
                else:
                    self.mismatches.append("unknown-%s" % message[:8].hex())
        except websockets.ConnectionClosed:
            pass

    def block(self, c):
        if self.last_command is None:
            return "block"
        words = ["block"]
        for j in range(RECORDS):
            at = BLOCKS_AT + c * BLOCK + j * RECORD
            centre, left, right = struct.unpack_from("<dff", self.last_command, at)
            if centre != 0.0:
                words.append("%d:%r:%.9g:%.9g" % (self.last_command[at + 25], centre, left, right))
        return " ".join(words)

    def command(self, line):
        words = line.split()
        if not words:
            return "?"
        name, args = words[0], words[1:]
        if name == "record":
            c, j = int(args[0]), int(args[1])
            struct.pack_into("<dff", self.table, 4 + c * BLOCK + j * RECORD,
                             float(args[2]), float(args[3]), float(args[4]))
            return "ok"
        if name == "nan":
            c, j = int(args[0]), int(args[1])
            struct.pack_into("<dff", self.table, 4 + c * BLOCK + j * RECORD, math.nan, -0.1, 0.1)
            return "ok"
        if name == "size":
            self.size = int(args[0])
            return "ok"
        if name == "silent":
            self.answering = False
            return "ok"
        if name == "clear":
            self.clear()
            return "ok"
        if name == "got":
            return "got %d %d" % (self.requests, self.commands)
        if name == "mismatches":
            return " ".join(["mismatches"] + self.mismatches)
        if name == "texts":
            if self.last_command is None:
                return "texts"
            return " ".join(["texts"] + [self.last_command[at:at + 64].rstrip(b"\0").hex()
                                         for at in (8, 72)])
        if name == "block":
            return self.block(int(args[0]))
        if name == "connections":
            return str(self.connections)
        return "?"


async def main():
    port = listen_port()
    peer = Peer()
    async with websockets.serve(peer.serve, "127.0.0.1", port,
                                max_size=None, compression=None) as server:
        await answer_commands(server.sockets[0].getsockname()[1], peer.command)


if __name__ == "__main__":
    asyncio.run(main())

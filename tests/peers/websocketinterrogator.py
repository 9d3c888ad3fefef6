#!/usr/bin/python3
"""A WebSocket interrogator for tests and benchmarks (python3-websockets).

Listens on 127.0.0.1 and records every binary message a client sends.
Prints "port N" once listening, then answers each control line on stdin
with one line on stdout:
  send HEX     one binary message to the connected client: "sent" or "noclient"
  announce N F the header of one binary frame announcing N payload bytes,
               then F bytes of it (the frame stays unfinished): "sent"/"noclient"
  close        close the client's connection normally: "closed" or "noclient"
  abort        drop the client's connection without a close: "aborted"/"noclient"
  requests     "requests" then the hex of each message received since the last call
  connections  number of connections accepted so far
  quit
"""

import asyncio

import websockets

from peercontrol import answer_commands, listen_port


class Peer:
    def __init__(self):
        self.client = None
        self.received = []
        self.connections = 0
        self.closing = None

    async def serve(self, websocket, _path=None):
        self.connections += 1
        self.client = websocket
        try:
            async for message in websocket:
                if isinstance(message, bytes):
                    self.received.append(message.hex())
        except websockets.ConnectionClosed:
            pass
        finally:
            if self.client is websocket:
                self.client = None

    async def command(self, line):
        words = line.split()
        if not words:
            return "?"
        if words[0] == "send":
            if self.client is None:
                return "noclient"
            await self.client.send(bytes.fromhex(words[1] if len(words) > 1 else ""))
            return "sent"
        if words[0] == "announce":
            if self.client is None:
                return "noclient"
            length = int(words[1])
            fill = int(words[2]) if len(words) > 2 else 0
            # FIN and binary opcode; 127: a 64-bit big-endian length follows.
            header = bytes([0x82, 127]) + length.to_bytes(8, "big")
            self.client.transport.write(header + bytes(fill))
            return "sent"
        if words[0] == "close":
            if self.client is None:
                return "noclient"
            # The closing handshake needs the client's answer, which a
            # client blocked on this control line cannot give: it completes
            # after the answer.
            self.closing = asyncio.create_task(self.client.close())
            return "closed"
        if words[0] == "abort":
            if self.client is None:
                return "noclient"
            self.client.transport.abort()
            return "aborted"
        if words[0] == "requests":
            text = " ".join(["requests"] + self.received)
            self.received = []
            return text
        if words[0] == "connections":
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

#!/usr/bin/python3
"""An outside Modbus client for the Modbus servers' tests and benchmarks.

Runs under Debian's /usr/bin/python3 with python3-pymodbus and python3-serial.
Every command prints one result line per read:

  tcp HOST PORT UNIT START COUNT        read discrete inputs, print "0110..."
  rtu TTY UNIT START COUNT              the same as an RTU client, 9600 8N1
  rtu-badcrc TTY UNIT START COUNT       a frame with a broken CRC, then a good one:
                                        "silent" or "answered", then the bits
  tcp-malformed HOST PORT UNIT          raw requests the server must refuse: one
                                        line "NAME exception CODE" each, then
                                        "alive" when a normal read still works
  tcp-rate HOST PORT UNIT COUNT READS   READS reads of COUNT inputs: "READS SECONDS"
  regs HOST PORT UNIT TABLE START COUNT read coils, discrete, holding or input: the
                                        values separated by spaces, or "exception CODE"
  write HOST PORT UNIT START VALUE...   write holding registers (function 6 for one
                                        value, 16 for more): "ok" or "exception CODE"
  raw HOST PORT UNIT HEX...             one connection per PDU given in hex (a "mbap:"
                                        prefix sends the hex as a whole frame): "exception
                                        CODE", "answer HEX" or "closed"; then "alive"
                                        when a read of holding register 0 is answered
  pipeline HOST PORT UNIT MODE HEX...   one connection; the PDUs (or "mbap:" frames) as
                                        frames with transaction ids 1, 2 ..., sent in one
                                        write (MODE "batch") or a byte per write ("trickle");
                                        one line per reply frame in hex, then "closed" or
                                        "open" (nothing more came within a second)
  many HOST PORT UNIT N HEX...          N connections at once, each sending the PDUs in one
                                        write: per connection one line of its reply frames
                                        in hex; then "extra closed" or "extra open" for one
                                        connection more
  flood HOST PORT UNIT                  pipelines reads of 125 input registers and never
                                        reads a reply: "dropped" once the server closes the
                                        connection, "kept" after 64 MB
"""

import socket
import struct
import sys
import time


def bits_text(bits, count):
    return "".join("1" if bit else "0" for bit in bits[:count])


def tcp_client(host, port):
    from pymodbus.client import ModbusTcpClient

    client = ModbusTcpClient(host, port=port, timeout=5)
    if not client.connect():
        sys.exit("cannot connect")
    return client


def read(client, unit, start, count):
    reply = client.read_discrete_inputs(start, count, slave=unit)
    if reply.isError():
        sys.exit("error reply: %s" % reply)
    return bits_text(reply.bits, count)


def crc16(frame):
    crc = 0xFFFF
    for byte in frame:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return struct.pack("<H", crc)


def rtu_badcrc(tty, unit, start, count):
    import serial

    line = serial.Serial(tty, 9600, bytesize=8, parity="N", stopbits=1, timeout=1)
    pdu = struct.pack(">BBHH", unit, 2, start, count)
    good = pdu + crc16(pdu)
    bad = pdu + bytes([good[-2] ^ 0xFF, good[-1]])
    line.write(bad)
    line.flush()
    print("answered" if line.read(64) else "silent")
    # More than 3.5 character times of silence ends any frame in progress.
    time.sleep(0.05)
    line.reset_input_buffer()
    line.write(good)
    line.flush()
    expected = 3 + (count + 7) // 8 + 2
    reply = line.read(expected)
    if len(reply) != expected or crc16(reply[:-2]) != reply[-2:]:
        sys.exit("bad reply: %r" % reply)
    bits = []
    for byte in reply[3:-2]:
        bits.extend(bool(byte >> i & 1) for i in range(8))
    print(bits_text(bits, count))


def tcp_malformed(host, port, unit):
    cases = [
        ("unknown-function", struct.pack(">B", 0x63)),
        ("zero-count", struct.pack(">BHH", 2, 0, 0)),
        ("too-many", struct.pack(">BHH", 2, 0, 2001)),
        ("past-table", struct.pack(">BHH", 2, 6690, 10)),
        ("short-pdu", struct.pack(">BH", 2, 0)),
    ]
    for number, (name, pdu) in enumerate(cases, 1):
        with socket.create_connection((host, port), timeout=5) as sock:
            sock.sendall(struct.pack(">HHHB", number, 0, len(pdu) + 1, unit) + pdu)
            try:
                reply = sock.recv(260)
            except socket.timeout:
                reply = b""
        if len(reply) >= 9 and reply[7] & 0x80:
            print(name, "exception", reply[8])
        else:
            print(name, "no exception:", reply.hex())
    client = tcp_client(host, port)
    read(client, unit, 0, 8)
    client.close()
    print("alive")


def reply_text(reply, values):
    if reply.isError():
        return "exception %d" % getattr(reply, "exception_code", -1)
    return " ".join(str(value) for value in values(reply))


def read_table(client, table, unit, start, count):
    if table == "coils":
        reply = client.read_coils(start, count, slave=unit)
        return reply_text(reply, lambda r: [int(bit) for bit in r.bits[:count]])
    if table == "discrete":
        reply = client.read_discrete_inputs(start, count, slave=unit)
        return reply_text(reply, lambda r: [int(bit) for bit in r.bits[:count]])
    if table == "holding":
        reply = client.read_holding_registers(start, count, slave=unit)
    else:
        reply = client.read_input_registers(start, count, slave=unit)
    return reply_text(reply, lambda r: r.registers)


def write_registers(client, unit, start, values):
    if len(values) == 1:
        reply = client.write_register(start, values[0], slave=unit)
    else:
        reply = client.write_registers(start, values, slave=unit)
    return reply_text(reply, lambda r: ["ok"])


def raw_requests(host, port, unit, pdus):
    for number, text in enumerate(pdus, 1):
        if text.startswith("mbap:"):
            frame = bytes.fromhex(text[5:])
        else:
            pdu = bytes.fromhex(text)
            frame = struct.pack(">HHHB", number, 0, len(pdu) + 1, unit) + pdu
        with socket.create_connection((host, port), timeout=2) as sock:
            sock.sendall(frame)
            try:
                reply = sock.recv(260)
            except (socket.timeout, ConnectionResetError):
                reply = b""
        if len(reply) >= 9 and reply[7] & 0x80:
            print("exception", reply[8])
        elif reply:
            print("answer", reply[7:].hex())
        else:
            print("closed")
    client = tcp_client(host, port)
    if not client.read_holding_registers(0, 1, slave=unit).isError():
        print("alive")
    client.close()


def frames_of(unit, texts):
    frames = b""
    for number, text in enumerate(texts, 1):
        if text.startswith("mbap:"):
            frames += bytes.fromhex(text[5:])
        else:
            pdu = bytes.fromhex(text)
            frames += struct.pack(">HHHB", number, 0, len(pdu) + 1, unit) + pdu
    return frames


def reply_frames(sock, count, wait, linger=True):
    """Up to COUNT reply frames, then whether the server closed the connection
    (looked for a second longer when LINGER is set)."""
    sock.settimeout(wait)
    received = b""
    replies = []
    closed = False
    while True:
        while len(received) >= 6 and len(received) >= 6 + struct.unpack(">H", received[4:6])[0]:
            size = 6 + struct.unpack(">H", received[4:6])[0]
            replies.append(received[:size])
            received = received[size:]
        if len(replies) >= count:
            if not linger:
                break
            sock.settimeout(1)
        try:
            chunk = sock.recv(65536)
        except socket.timeout:
            break
        except ConnectionResetError:
            closed = True
            break
        if not chunk:
            closed = True
            break
        received += chunk
    return replies, closed


def pipeline(host, port, unit, mode, texts):
    frames = frames_of(unit, texts)
    with socket.create_connection((host, port), timeout=10) as sock:
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            if mode == "trickle":
                for index in range(len(frames)):
                    sock.sendall(frames[index:index + 1])
            else:
                sock.sendall(frames)
        except (BrokenPipeError, ConnectionResetError):
            pass  # what was answered before the server closed is still read
        replies, closed = reply_frames(sock, len(texts), 10)
    for reply in replies:
        print(reply.hex())
    print("closed" if closed else "open")


def many(host, port, unit, count, texts):
    frames = frames_of(unit, texts)
    sockets = [socket.create_connection((host, port), timeout=10) for _ in range(count)]
    for sock in sockets:
        sock.sendall(frames)
    for sock in sockets:
        replies, _ = reply_frames(sock, len(texts), 10, linger=False)
        print(" ".join(reply.hex() for reply in replies))
    with socket.create_connection((host, port), timeout=10) as extra:
        try:
            extra.sendall(frames)
            replies, closed = reply_frames(extra, len(texts), 10)
        except (BrokenPipeError, ConnectionResetError):
            replies, closed = [], True
    print("extra closed" if closed and not replies else "extra open")
    for sock in sockets:
        sock.close()


def flood(host, port, unit):
    with socket.create_connection((host, port), timeout=30) as sock:
        # A small receive window, so that the replies pile up at the server
        # soon.
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        batch = b"".join(struct.pack(">HHHBBHH", number, 0, 6, unit, 4, 0, 125)
                         for number in range(1000))
        sent = 0
        try:
            while sent < 64 * 1024 * 1024:
                sock.sendall(batch)
                sent += len(batch)
        except (ConnectionResetError, BrokenPipeError):
            print("dropped")
            return
        except socket.timeout:
            # The server stopped taking requests; it must close the
            # connection soon after.
            pass
        sock.settimeout(30)
        try:
            while sock.recv(65536):
                pass
            print("dropped")
        except ConnectionResetError:
            print("dropped")
        except socket.timeout:
            print("kept")


def main(argv):
    command = argv[1]
    if command == "tcp":
        client = tcp_client(argv[2], int(argv[3]))
        print(read(client, int(argv[4]), int(argv[5]), int(argv[6])))
        client.close()
    elif command == "rtu":
        from pymodbus.client import ModbusSerialClient

        client = ModbusSerialClient(argv[2], baudrate=9600, bytesize=8, parity="N",
                                    stopbits=1, timeout=2)
        if not client.connect():
            sys.exit("cannot open")
        print(read(client, int(argv[3]), int(argv[4]), int(argv[5])))
        client.close()
    elif command == "rtu-badcrc":
        rtu_badcrc(argv[2], int(argv[3]), int(argv[4]), int(argv[5]))
    elif command == "tcp-malformed":
        tcp_malformed(argv[2], int(argv[3]), int(argv[4]))
    elif command == "tcp-rate":
        client = tcp_client(argv[2], int(argv[3]))
        unit, count, reads = int(argv[4]), int(argv[5]), int(argv[6])
        begin = time.perf_counter()
        for _ in range(reads):
            read(client, unit, 0, count)
        print(reads, time.perf_counter() - begin)
        client.close()
    elif command == "regs":
        client = tcp_client(argv[2], int(argv[3]))
        print(read_table(client, argv[5], int(argv[4]), int(argv[6]), int(argv[7])))
        client.close()
    elif command == "write":
        client = tcp_client(argv[2], int(argv[3]))
        print(write_registers(client, int(argv[4]), int(argv[5]), [int(v) for v in argv[6:]]))
        client.close()
    elif command == "raw":
        raw_requests(argv[2], int(argv[3]), int(argv[4]), argv[5:])
    elif command == "pipeline":
        pipeline(argv[2], int(argv[3]), int(argv[4]), argv[5], argv[6:])
    elif command == "many":
        many(argv[2], int(argv[3]), int(argv[4]), int(argv[5]), argv[6:])
    elif command == "flood":
        flood(argv[2], int(argv[3]), int(argv[4]))
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv)

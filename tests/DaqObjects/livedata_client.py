#!/usr/bin/python3
"""Talks to the live-data server as another program would, from the frame
layout alone: 0x02, two command bytes, int32 LE length, data, 0x03.

usage: livedata_client.py PORT SCENARIO [CARD CHANNELS]  (exit 0 when every check holds)
scenarios: commands, too-many, half-close
"""
import socket
import struct
import sys


def frame(cmd, data=b""):
    return b"\x02" + cmd + struct.pack("<i", len(data)) + data + b"\x03"


def read_frame(s):
    buf = b""
    while True:
        chunk = s.recv(4096)
        if not chunk:
            return None
        buf += chunk
        start = buf.find(b"\x02")
        if start < 0:
            buf = b""
            continue
        buf = buf[start:]
        if len(buf) >= 8:
            (n,) = struct.unpack_from("<i", buf, 3)
            if len(buf) >= n + 8:
                assert buf[n + 7:n + 8] == b"\x03", buf[:16]
                return buf[1:3], buf[7:7 + n]


def check(cond, what):
    if not cond:
        print("FAILED:", what)
        sys.exit(1)


def short_string(b, at):
    n = b[at]
    return b[at + 1:at + 1 + n].decode("cp1252")


def main():
    port = int(sys.argv[1])
    scenario = sys.argv[2]
    if scenario == "commands":
        s = socket.create_connection(("127.0.0.1", port), timeout=20)
        # The request arrives in pieces, with noise before its start byte.
        req = b"noise" + frame(b"TS")
        for i in range(len(req)):
            s.sendall(req[i:i + 1])
        cmd, data = read_frame(s)
        check(cmd == b"TS" and len(data) == 521, ("TS", cmd, len(data)))
        (flags,) = struct.unpack_from("<i", data, 0)
        check(flags == 15, ("flags", flags))
        check(short_string(data, 4) == "6.5.2 b02", ("version", short_string(data, 4)))
        check(short_string(data, 260) == sys.argv[3], ("card", short_string(data, 260)))
        check(data[516:517] == b"1", ("running", data[516:517]))
        (channels,) = struct.unpack_from("<i", data, 517)
        check(channels == int(sys.argv[4]), ("channels", channels))
        s.sendall(frame(b"RS"))
        check(read_frame(s) == (b"RS", b"0"), "RS")
        s.sendall(frame(b"SE"))
        cmd, data = read_frame(s)
        check(cmd == b"SE" and data == bytes(10240), "SE")
        s.sendall(frame(b"SS"))
        check(read_frame(s) == (b"SS", b""), "SS")
        s.sendall(frame(b"RD"))
        check(read_frame(s) == (b"RD", bytes(6)), "RD")
        s.sendall(frame(b"XY", b"abc"))
        check(read_frame(s) == (b"UC", b""), "UC")
        s.sendall(frame(b"AQ", b"1"))
        check(read_frame(s) == (b"AQ", b"0"), "AQ refused")
        s.close()
    elif scenario == "too-many":
        held = []
        for i in range(5):
            c = socket.create_connection(("127.0.0.1", port), timeout=20)
            c.sendall(frame(b"RS"))
            check(read_frame(c) is not None, "client %d served" % i)
            held.append(c)
        sixth = socket.create_connection(("127.0.0.1", port), timeout=20)
        check(read_frame(sixth) == (b"DC", b"Too many connections."), "DC")
        check(sixth.recv(16) == b"", "sixth closed")
        # The five are still served.
        held[0].sendall(frame(b"RS"))
        check(read_frame(held[0]) == (b"RS", b"0"), "first still served")
        for c in held:
            c.close()
    elif scenario == "half-close":
        # A one-shot client: request, shut its sending side, read to the end.
        for i in range(20):
            s = socket.create_connection(("127.0.0.1", port), timeout=20)
            s.sendall(frame(b"RS" if i % 2 else b"SE"))
            s.shutdown(socket.SHUT_WR)
            got = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                got += chunk
            s.close()
            want = frame(b"RS", b"0") if i % 2 else frame(b"SE", bytes(10240))
            check(got == want, ("half-close round", i, got[:16], len(got)))
    print("ok")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""A remote-control client written from the frame layout alone:
STX, 4-byte code, int32 LE length, data, ETX.

usage: remote_client.py PORT [half-close]  (exit 0 when every check holds)
Conn and frame serve the other remote-control test clients too."""
import socket
import struct
import sys
import time


def frame(code, data=b""):
    return b"\x02" + code + struct.pack("<i", len(data)) + data + b"\x03"


class Conn:
    def __init__(self, port):
        self.s = socket.create_connection(("127.0.0.1", port), timeout=20)
        self.buf = b""

    def reply(self, timeout=20):
        self.s.settimeout(timeout)
        while True:
            p = self.buf.find(b"\x02")
            if p >= 0 and len(self.buf) >= p + 9:
                (n,) = struct.unpack_from("<i", self.buf, p + 5)
                if len(self.buf) >= p + 10 + n:
                    assert self.buf[p + 9 + n:p + 10 + n] == b"\x03"
                    code, data = self.buf[p + 1:p + 5], self.buf[p + 9:p + 9 + n]
                    self.buf = self.buf[p + 10 + n:]
                    return code, data
            try:
                chunk = self.s.recv(4096)
            except socket.timeout:
                return None
            if not chunk:
                return None
            self.buf += chunk


def check(cond, what):
    if not cond:
        print("FAILED:", what)
        sys.exit(1)


def conversation(port):
    c = Conn(port)
    # A frame split byte by byte, with garbage before its start byte.
    req = b"junk" + frame(b"ECHO", b"a\x02b\x03c")
    for i in range(len(req)):
        c.s.sendall(req[i:i + 1])
        time.sleep(0.001)
    check(c.reply() == (OK, b"a\x02b\x03c"), "split echo")
    # A frame without data is 10 bytes and answered.
    f = frame(b"ECHO")
    check(len(f) == 10, "empty frame length")
    c.s.sendall(f)
    check(c.reply() == (OK, b""), "empty echo")
    # Two frames in one segment: both answered.
    c.s.sendall(frame(b"ECHO", b"1") + frame(b"ECHO", b"2"))
    check(c.reply() == (OK, b"1"), "first of two")
    check(c.reply() == (OK, b"2"), "second of two")
    # A reply code of four zero bytes sends nothing.
    c.s.sendall(frame(b"NONE") + frame(b"ECHO", b"after"))
    check(c.reply() == (OK, b"after"), "no reply for NONE")
    # A failing command still replies.
    c.s.sendall(frame(b"FAIL", b"x"))
    check(c.reply() == (b"ER\x00\x00", b"partial"), "failed command replies")
    # Main-thread work.
    c.s.sendall(frame(b"SYNC"))
    check(c.reply() == (OK, b"main"), "synchronized command")
    # A frame whose end byte is wrong blocks the front until the buffer overflows
    # (the test protocol's limit is 100 bytes).
    bad = b"\x02ECHO" + struct.pack("<i", 1) + b"z" + b"X"
    c.s.sendall(bad + frame(b"ECHO", b"blocked"))
    check(c.reply(timeout=0.5) is None, "blocked by a bad frame")
    c.s.sendall(b"#" * 120)
    time.sleep(0.3)
    c.s.sendall(frame(b"ECHO", b"free"))
    check(c.reply() == (OK, b"free"), "free again after overflow")
    # A negative length is no frame either.
    c.s.sendall(b"\x02ECHO" + struct.pack("<i", -5) + b"\x03")
    check(c.reply(timeout=0.5) is None, "negative length")
    c.s.close()


def half_close(port):
    """A one-shot client: request, shut its sending side, read to the end."""
    for i in range(20):
        s = socket.create_connection(("127.0.0.1", port), timeout=20)
        s.sendall(frame(b"ECHO", b"once %d" % i))
        s.shutdown(socket.SHUT_WR)
        got = b""
        while True:
            chunk = s.recv(4096)
            if not chunk:
                break
            got += chunk
        s.close()
        check(got == frame(OK, b"once %d" % i), ("half-close round", i, got))


OK = b"OK\x00\x00"
if __name__ == "__main__":
    port = int(sys.argv[1])
    if len(sys.argv) > 2 and sys.argv[2] == "half-close":
        half_close(port)
    else:
        conversation(port)
    print("ok")

#!/usr/bin/python3
"""Remote-control sessions, written from the frame layout and the command
table alone (STX, 4-byte code, int32 LE length, data, ETX).

usage: scope_client.py PORT DATAFOLDER SCENARIO
Scenarios against the test host: session, aborts, negative, unreadable,
disconnect, garbage.  Against the real program: program (prints the recorded path),
refused (a window without used channels).
"""
import hashlib
import os
import random
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_client import Conn, frame  # noqa: E402

OK = b"OK\x00\x00"
ERR = b"ERR\x00"
UNKN = b"UNKN"
EOFR = b"EOFR"
REC = b"REC\x00"


class Client(Conn):
    def send(self, code, data=b""):
        self.s.sendall(frame(code, data))

    def cmd(self, code, data=b"", timeout=20):
        self.send(code, data)
        r = self.reply(timeout)
        if r is None:
            fail("no reply to %r %r" % (code, data))
        return r

    def close(self):
        self.s.close()


def fail(what):
    print("FAILED:", what)
    sys.exit(1)


def expect(got, want, what=""):
    if got != want:
        fail("%s: got %r, expected %r" % (what, got, want))


def poll_until_done(c, timeout=30):
    """RECF until "Y"; the single-byte states seen on the way."""
    states = []
    end = time.time() + timeout
    while time.time() < end:
        code, data = c.cmd(b"RECF")
        expect(code, OK, "RECF code")
        if data == b"Y":
            return states
        if len(data) != 1 or data[0] > 6:
            fail("RECF data %r" % data)
        states.append(data[0])
        time.sleep(0.01)
    fail("recording did not end")


def download(c, path):
    """FILE, SIZE and SEND until EOFR; returns (size reported, bytes)."""
    expect(c.cmd(b"FILE", path), (OK, b""), "FILE " + path.decode("cp1252"))
    code, size = c.cmd(b"SIZE")
    expect((code, len(size)), (OK, 4), "SIZE")
    out = bytearray()
    while True:
        code, data = c.cmd(b"SEND")
        if code == EOFR:
            expect(data, b"", "EOFR data")
            break
        expect(code, OK, "SEND code")
        if not 0 < len(data) <= 65536:
            fail("SEND block of %d bytes" % len(data))
        out += data
    return struct.unpack("<I", size)[0], bytes(out)


def sha(b):
    return hashlib.sha256(b).hexdigest()


def session(port, folder):
    c = Client(port)
    # Commands outside their state get "UNKN".
    for code in (b"FILE", b"RECF", b"ABRT", b"SEND", b"SIZE", b"QUIT", b"MSQT", REC, b"SETM", b"XXXX"):
        expect(c.cmd(code, b"x"), (UNKN, b""), "%r in state 0" % code)
    code, text = c.cmd(b"TEST")
    if code != OK or not text.startswith(b"Kestrovan "):
        fail("TEST %r %r" % (code, text))
    expect(c.cmd(b"GSET"), (OK, b"Motor.KVs"), "GSET")
    expect(c.cmd(b"FSCR"), (UNKN, b""), "FSCR without data")
    expect(c.cmd(b"FSCR", b"Y"), (OK, b""), "FSCR Y")
    expect(c.cmd(b"MEAS"), (OK, b""), "MEAS")
    expect(c.cmd(b"MEAS"), (UNKN, b""), "MEAS in state 1")
    expect(c.cmd(b"SETM"), (UNKN, b""), "SETM without data")
    expect(c.cmd(b"SETM", b"3"), (OK, b""), "SETM 3")
    expect(c.cmd(b"SETR"), (OK, b""), "SETR without data")
    expect(c.cmd(b"SETR", b"1"), (OK, b""), "SETR 1")
    # SETU is never answered: the reply after it is REC?'s.
    c.send(b"SETU", b"LOAD")
    c.send(b"SETU", b"NONSENSE")
    expect(c.cmd(b"REC?"), (OK, b"N"), "REC? idle")
    for bad in (b"", b".", b"..", b"C:\\Temp\\", b"../x.KVd", b"a/../../x.KVd", b"out.KVd", b"sub"):
        code, why = c.cmd(REC, bad)
        if code != ERR or not why:
            fail("REC %r: %r %r" % (bad, code, why))

    # A second client in measure mode before the recording starts.
    d = Client(port)
    expect(d.cmd(b"MEAS"), (OK, b""), "second MEAS")

    code, path = c.cmd(REC, b"C:\\Temp\\Run1.KVd")
    expect((code, path), (OK, (folder + "/Run1.KVd").encode("cp1252")), "REC reply")
    # A recording refuses SETU LOAD, and SETU still has no reply: the frame
    # after it is RECF's.
    c.send(b"SETU", b"LOAD")
    code, state = c.cmd(b"RECF")
    if code != OK or len(state) != 1 or state[0] > 6:
        fail("the frame after SETU LOAD during a recording: %r %r" % (code, state))

    expect(d.cmd(REC, b"other.KVd"), (ERR, b"Recording in progress"), "REC from a second client")
    for code, data in ((b"MSQT", b""), (b"SETM", b"2"), (b"SETR", b"0")):
        expect(d.cmd(code, data), (ERR, b"Recording in progress"), "%r during a recording" % code)
    expect(d.cmd(b"SETR"), (OK, b""), "SETR without data during a recording")
    d.send(b"SETU", b"LOAD")
    expect(d.cmd(b"REC?"), (OK, b"Y"), "REC? while recording, after SETU LOAD")
    e = Client(port)
    expect(e.cmd(b"MEAS"), (ERR, b"Recording in progress"), "MEAS during a recording")
    e.close()

    states = poll_until_done(c)
    if not states or states != sorted(states) or 2 not in states:
        fail("RECF states %r" % states)
    expect(c.cmd(b"ABRT"), (UNKN, b""), "ABRT after the end")
    expect(d.cmd(b"REC?"), (OK, b"N"), "REC? after the end")
    d.close()

    size, data = download(c, path)
    with open(path.decode("cp1252"), "rb") as f:
        want = f.read()
    expect(size, len(want), "SIZE")
    expect(sha(data), sha(want), "sha256 of the download")
    expect(c.cmd(b"SEND"), (EOFR, b""), "SEND at the end again")
    expect(c.cmd(b"RSET"), (OK, b""), "RSET")
    expect(c.cmd(b"SEND"), (OK, want[:65536]), "SEND after RSET")
    expect(c.cmd(b"QUIT"), (OK, b""), "QUIT")
    expect(c.cmd(b"SEND"), (UNKN, b""), "SEND after QUIT")
    # The bare name works as well as the full path.
    size2, data2 = download(c, b"Run1.KVd")
    expect(sha(data2), sha(want), "download by bare name")
    expect(c.cmd(b"QUIT"), (OK, b""), "QUIT")
    expect(c.cmd(b"MSQT"), (OK, b""), "MSQT")
    expect(c.cmd(b"MSQT"), (UNKN, b""), "MSQT in state 0")
    expect(c.cmd(b"REM0"), (OK, b""), "REM0")
    c.close()


def aborts(port, folder):
    c = Client(port)
    expect(c.cmd(b"MEAS"), (OK, b""), "MEAS")
    # Before the trigger: aborted, the file is gone.
    code, path = c.cmd(REC, b"early.KVd")
    expect(code, OK, "REC early")
    code, state = c.cmd(b"RECF")
    expect((code, state), (OK, b"\x02"), "RECF while waiting for the trigger")
    expect(c.cmd(b"ABRT"), (OK, b""), "ABRT before the trigger")
    expect(c.cmd(b"REC?"), (OK, b"N"), "REC? after ABRT")
    if os.path.exists(path.decode("cp1252")):
        fail("aborted file still there")
    expect(c.cmd(b"RECF"), (UNKN, b""), "RECF after ABRT (state 1)")
    # After the trigger the recording cannot be aborted: an OK would report
    # an abort that did not happen. It completes and is fetched.
    code, path = c.cmd(REC, b"late.KVd")
    expect(code, OK, "REC late")
    expect(c.cmd(b"ABRT"), (ERR, b"Recording already triggered"), "ABRT after the trigger")
    expect(c.cmd(b"REC?"), (OK, b"Y"), "still recording")
    poll_until_done(c)
    size, data = download(c, path)
    with open(path.decode("cp1252"), "rb") as f:
        expect(sha(data), sha(f.read()), "triggered recording complete")
    expect(c.cmd(b"QUIT"), (OK, b""), "QUIT")
    # A start the record checks refuse: ERR with their message, state 1.
    expect(c.cmd(REC, b"refuse.KVd"), (ERR, b"Please select at least one channel."), "refused start")
    expect(c.cmd(b"REC?"), (OK, b"N"), "no recording after a refused start")
    expect(c.cmd(b"MSQT"), (OK, b""), "MSQT")
    c.close()


def negative(port, folder):
    c = Client(port)
    expect(c.cmd(b"FILE", b"/etc/passwd"), (UNKN, b""), "FILE before MEAS")
    expect(c.cmd(b"MEAS"), (OK, b""), "MEAS")
    for name in (b"/etc/passwd", b"../x", b"..\\x", b"out.KVd", b"sub", b"missing.KVd", b"",
                 (folder + "/../outside.KVd").encode("cp1252")):
        expect(c.cmd(b"FILE", name), (ERR, b"File does not exist"), "FILE %r" % name)
        expect(c.cmd(b"SEND"), (UNKN, b""), "state stays 1 after FILE %r" % name)
    # A link that stays inside the data folder is served.
    size, data = download(c, b"inlink.KVd")
    expect(data, b"inside", "FILE of a link inside")
    expect(c.cmd(b"QUIT"), (OK, b""), "QUIT")
    # A file of more than 4 GiB: SIZE gives the low 32 bits.
    expect(c.cmd(b"FILE", b"big.KVd"), (OK, b""), "FILE big")
    expect(c.cmd(b"SIZE"), (OK, struct.pack("<I", (5 << 30) & 0xFFFFFFFF)), "SIZE of 5 GiB")
    code, data = c.cmd(b"SEND")
    expect((code, len(data)), (OK, 65536), "SEND of the big file")
    expect(c.cmd(b"QUIT"), (OK, b""), "QUIT")
    c.close()


def unreadable(port, folder):
    """The data folder is the server's /proc/self: its file "mem" opens as a
    regular file, and a read of its first page fails."""
    c = Client(port)
    expect(c.cmd(b"MEAS"), (OK, b""), "MEAS")
    expect(c.cmd(b"FILE", b"mem"), (OK, b""), "FILE mem")
    for attempt in ("first", "second"):
        expect(c.cmd(b"SEND"), (ERR, b"Cannot read file"), "%s SEND of a file whose read fails" % attempt)
    expect(c.cmd(b"QUIT"), (OK, b""), "QUIT")
    c.close()


def disconnect(port, folder):
    c = Client(port)
    expect(c.cmd(b"MEAS"), (OK, b""), "MEAS")
    code, path = c.cmd(REC, b"gone.KVd")
    expect(code, OK, "REC")
    c.close()
    print(path.decode("cp1252"))


def garbage(port, folder):
    good = Client(port)
    bad = Client(port)
    code, setup_name = good.cmd(b"GSET")
    expect(code, OK, "GSET")
    # A negative length, then a huge one: the bad client's parsing is stuck,
    # every other client is served.
    bad.s.sendall(b"\x02TEST" + struct.pack("<i", -7) + b"\x03")
    expect(good.cmd(b"TEST")[0], OK, "served beside a negative length")
    bad.s.sendall(b"\x02TEST" + struct.pack("<i", 0x7FFFFFFF))
    expect(good.cmd(b"TEST")[0], OK, "served beside a huge length")
    if bad.reply(timeout=0.3) is not None:
        fail("reply to a broken frame")
    # Once more than the buffer limit has come in, the bad client is served.
    bad.s.sendall(b"\xaa" * 70000)
    time.sleep(0.2)
    expect(bad.cmd(b"TEST")[0], OK, "served again after the overflow")
    # A frame in single bytes.
    req = frame(b"GSET")
    for i in range(len(req)):
        bad.s.sendall(req[i:i + 1])
        time.sleep(0.002)
    expect(bad.reply(), (OK, setup_name), "split frame")
    # Random bytes (start and end bytes among them), then a client that
    # leaves in the middle of a frame.
    rnd = random.Random(13)
    noise = Client(port)
    for _ in range(40):
        noise.s.sendall(bytes(rnd.getrandbits(8) for _ in range(5000)))
    noise.s.sendall(b"\x02MEAS" + struct.pack("<i", 100) + b"abc")
    noise.close()
    half = socket.create_connection(("127.0.0.1", port))
    half.sendall(b"\x02RE")
    half.close()
    expect(good.cmd(b"REC?"), (OK, b"N"), "served after the noise")
    fresh = Client(port)
    expect(fresh.cmd(b"TEST")[0], OK, "new client after the noise")
    for c in (good, bad, fresh):
        c.close()


def refused(port, folder):
    """REC that the record button's checks refuse: their text, no recording."""
    c = Client(port)
    expect(c.cmd(b"MEAS"), (OK, b""), "MEAS")
    expect(c.cmd(REC, b"none.KVd"), (ERR, b"Please select at least one channel."), "REC without channels")
    expect(c.cmd(b"REC?"), (OK, b"N"), "REC? after the refusal")
    expect(c.cmd(b"RECF"), (UNKN, b""), "still measuring")
    expect(c.cmd(b"MSQT"), (OK, b""), "MSQT")
    c.close()


def program(port, folder):
    """A whole session against the real program; prints and returns the
    recorded path."""
    c = Client(port)
    code, text = c.cmd(b"TEST")
    if code != OK or not text.startswith(b"Kestrovan "):
        fail("TEST %r %r" % (code, text))
    expect(c.cmd(b"FILE", b"x"), (UNKN, b""), "FILE before MEAS")
    expect(c.cmd(b"MEAS"), (OK, b""), "MEAS")
    expect(c.cmd(b"SETM", b"3"), (OK, b""), "SETM trigger screen")
    code, path = c.cmd(REC, b"C:\\Temp\\Remote1.KVd", timeout=60)
    expect((code, path), (OK, (folder + "/Remote1.KVd").encode("cp1252")), "REC reply")
    poll_until_done(c, timeout=120)
    size, data = download(c, path)
    real = path.decode("cp1252")
    with open(real, "rb") as f:
        want = f.read()
    expect(size, len(want), "SIZE")
    expect(sha(data), sha(want), "sha256 of the download")
    expect(c.cmd(b"QUIT"), (OK, b""), "QUIT")
    expect(c.cmd(b"MSQT"), (OK, b""), "MSQT")
    c.close()
    print(real)
    return real


if __name__ == "__main__":
    globals()[sys.argv[3]](int(sys.argv[1]), sys.argv[2])
    print("ok")

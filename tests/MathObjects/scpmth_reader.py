#!/usr/bin/python3
"""Independent reader of a math channel record ("ScpMth"), written from the
record's layout: prints one key=value line per field.

usage: scpmth_reader.py FILE measure|formula
"""
import struct
import sys


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("record ends early at %d" % self.pos)
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def i32(self):
        return struct.unpack("<i", self.take(4))[0]

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def f32(self):
        return struct.unpack("<f", self.take(4))[0]

    def text(self):
        n = self.i32()
        if n < 0:
            raise ValueError("negative text length")
        return self.take(n).decode("cp1252")


def main():
    data = open(sys.argv[1], "rb").read()
    kind = sys.argv[2]
    r = Reader(data)
    if r.take(7) != b"\x86ScpMth":
        raise ValueError("no start marker")
    out = []
    out.append(("version", r.i32()))
    out.append(("name", r.text()))
    out.append(("unit", r.text()))
    out.append(("kind", r.i32()))
    out.append(("shown", r.u8()))
    out.append(("color", r.i32()))
    out.append(("scalemin", "%.6g" % r.f32()))
    out.append(("scalemax", "%.6g" % r.f32()))
    if kind == "measure":
        out.append(("measure_version", r.i32()))
        count = r.u8()
        words = [r.u16() for _ in range(count)]
        out.append(("channel_id", "/".join(str(w) for w in [count] + words)))
        out.append(("direction", r.u8()))
        out.append(("starttime", "%.6g" % r.f32()))
        out.append(("endtime", "%.6g" % r.f32()))
        out.append(("level", "%.6g" % r.f32()))
    else:
        out.append(("formula_version", r.i32()))
        out.append(("formula", r.text()))
    if r.take(7) != b"\x87ScpMth":
        raise ValueError("no end marker")
    if r.pos != len(data):
        raise ValueError("%d bytes after the end marker" % (len(data) - r.pos))
    sys.stdout.buffer.write("".join("%s=%s\n" % kv for kv in out).encode("utf-8"))


if __name__ == "__main__":
    main()

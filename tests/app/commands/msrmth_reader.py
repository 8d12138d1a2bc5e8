#!/usr/bin/python3
"""Independent reader of the math list block ("MsrMth") of a setup file,
written from the block's layout; prints one key=value line per field.

Layout (little-endian): 0x86 "MsrMth"; int32 version; int32 n; n times a
byte ItemType (1 measurement, 2 formula) and a "ScpMth" record: 0x86
"ScpMth", int32 version, text Name, text Unit (int32 length + Windows-1252
characters), int32 Kind, byte Shown, int32 Color, single ScaleMin, single
ScaleMax; a measurement: int32 version, the channel identity (byte count N and
the N uint16 values V1 .. VN, V1 the channel's index), byte Direction, single StartTime, single EndTime, single Level;
a formula: int32 version, text Formula; 0x87 "ScpMth"; finally 0x87 "MsrMth".

usage: msrmth_reader.py BLOCK OUT
"""
import struct
import sys


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("block ends early at %d" % self.pos)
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

    def marker(self, kind, name):
        got = self.take(7)
        if got != bytes([kind]) + name:
            raise ValueError("expected marker %r at %d, got %r" % (name, self.pos - 7, got))


def main():
    r = Reader(open(sys.argv[1], "rb").read())
    out = []
    r.marker(0x86, b"MsrMth")
    out.append(("version", r.i32()))
    n = r.i32()
    out.append(("count", n))
    for i in range(n):
        p = "item%d." % i
        item_type = r.u8()
        out.append((p + "type", item_type))
        r.marker(0x86, b"ScpMth")
        out.append((p + "version", r.i32()))
        out.append((p + "name", r.text()))
        out.append((p + "unit", r.text()))
        out.append((p + "kind", r.i32()))
        out.append((p + "shown", r.u8()))
        out.append((p + "color", "%06X" % (r.i32() & 0xFFFFFFFF)))
        out.append((p + "scalemin", "%g" % r.f32()))
        out.append((p + "scalemax", "%g" % r.f32()))
        sub = r.i32()
        out.append((p + "subversion", sub))
        if item_type == 1:
            count = r.u8()
            ident = [r.u16() for _ in range(count)]
            out.append((p + "channel", ",".join(str(v) for v in ident)))
            out.append((p + "direction", r.u8()))
            out.append((p + "start", "%g" % r.f32()))
            out.append((p + "end", "%g" % r.f32()))
            out.append((p + "level", "%g" % r.f32()))
        elif item_type == 2:
            out.append((p + "formula", r.text()))
        else:
            raise ValueError("unknown item type %d" % item_type)
        r.marker(0x87, b"ScpMth")
    r.marker(0x87, b"MsrMth")
    if r.pos != len(r.data):
        raise ValueError("%d bytes after the block" % (len(r.data) - r.pos))
    with open(sys.argv[2], "w") as f:
        for k, v in out:
            f.write("%s=%s\n" % (k, v))


if __name__ == "__main__":
    main()

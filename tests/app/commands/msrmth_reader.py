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
import os
import sys

# The record reader of a single math channel, shared with its own tests.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "MathObjects"))
import scpmth_reader  # noqa: E402


class Reader(scpmth_reader.Reader):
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

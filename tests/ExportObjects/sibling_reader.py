#!/usr/bin/python3
"""Reads a sibling data file ("Marlowin_dataV1.102") from its layout:
19-byte tag, int64 setup offset, the data area, then the events (a kind
byte and the event record "E001", int32 time, int32 offset, byte speed,
int32 position, then the kind's own fields), then the setup section.

usage: sibling_reader.py FILE CHANNELS BLOCKSIZE BLOCKS full|reduced
Prints one line per item; fails when the layout does not add up."""
import struct
import sys


def main():
    path, u, b, blocks, mode = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
    data = open(path, "rb").read()
    pos = 0

    def take(fmt):
        nonlocal pos
        size = struct.calcsize(fmt)
        if pos + size > len(data):
            raise SystemExit("short file at %d" % pos)
        v = struct.unpack_from(fmt, data, pos)
        pos += size
        return v

    tag = data[0:19].decode("latin-1")
    pos = 19
    (setup,) = take("<q")
    print("tag %s" % tag)
    print("setup %d size %d" % (setup, len(data)))
    for i in range(blocks):
        parts = []
        if mode == "full":
            samples = take("<%dh" % (u * b))
            parts.append("s " + " ".join(str(x) for x in samples))
        recs = take("<%di" % (u * 4))
        parts.append("r " + " ".join(str(x) for x in recs))
        print("block %d %s" % (i, " ".join(parts)))
    while pos < setup:
        (kind,) = take("<B")
        if data[pos:pos + 4] != b"E001":
            raise SystemExit("no E001 at %d" % pos)
        pos += 4
        time, offset, speed, position = take("<iiBi")
        line = "event kind=%d time=%d offset=%d speed=%d pos=%d" % (kind, time, offset, speed, position)
        if kind == 3:
            line += " values=%d,%d" % take("<ii")
        elif kind == 5:
            (n,) = take("<i")
            line += " text=" + data[pos:pos + n].decode("cp1252")
            pos += n
        elif kind == 6:
            (n,) = take("<i")
            line += " voice=" + data[pos:pos + n].hex()
            pos += n
        print(line)
    if pos != setup:
        raise SystemExit("events end at %d, setup offset %d" % (pos, setup))
    print("end %d" % pos)


main()

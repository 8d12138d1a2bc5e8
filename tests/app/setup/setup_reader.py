#!/usr/bin/python3
"""Independent reader of a setup file (or of a data file's setup streams),
written from the layouts alone.

usage: setup_reader.py FILE OUT.txt  -- writes name=value lines.

Container: see tests/Objects/multistream_reader.py. Records (little-endian,
texts int32 length + cp1252):
  SETTINGS: 0x86 "GenSet", int32 version, byte AutoRearm, the block
    "FilNam" (int32 7, 0x86 "FilNam", int32 version, bytes MultiFile,
    UseDate, UseTime, AutoInc, texts DateFormat, TimeFormat, StartName,
    int32 7, 0x87 "FilNam"), 0x87 "GenSet".
  TRIGGER: int32 7, 0x86 "TrgPar", int32 version, channel id (count byte,
    count int16), bytes RunMode, Reserved1, Mode, singles Level1, Level2,
    RangeLow, RangeHigh, int32 Reserved3, byte Direction, single PulseWidth,
    bytes CardIndex, Reserved2, Source, TimeCondition, int32 CondCount, ...
  CHSETUP: one "Channl" record per channel: int32 version, byte Used, byte
    DataType, int32 Divider, singles Scale, Offset, two more, double
    RangeDivisor, int32 Color, text Name, ...
  MEASMATH: 0x86 "MsrMth", int32 version, int32 count, ...
  VQSetup: 0x86 "VQsetu", int32 version, int32 N, N bytes (the sibling
    product's own setup file), 0x87 "VQsetu".
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Objects"))
import multistream_reader as msr  # noqa: E402


class Reader:
    def __init__(self, data, pos=0):
        self.d, self.p = data, pos

    def take(self, fmt):
        v = struct.unpack_from("<" + fmt, self.d, self.p)
        self.p += struct.calcsize("<" + fmt)
        return v[0] if len(v) == 1 else v

    def text(self):
        n = self.take("i")
        assert 0 <= n <= len(self.d) - self.p, "bad text length"
        s = self.d[self.p:self.p + n].decode("cp1252")
        self.p += n
        return s

    def expect(self, raw, what):
        assert self.d[self.p:self.p + len(raw)] == raw, what
        self.p += len(raw)


def streams_of(path):
    out = []
    with open(path, "rb") as f:
        head = f.read(170)
        assert head[:25] == msr.MAGIC, "not a container"
        (dlen,) = struct.unpack_from("<i", head, 25)
        desc = head[29:29 + dlen].decode("cp1252")
        index = msr.parse_entry(head[126:170])
        data = msr.stream_data(f, index)
        (count,) = struct.unpack_from("<i", data, 0)
        for i in range(count):
            e = msr.parse_entry(data[4 + 44 * i:48 + 44 * i])
            out.append((e["name"], e["page_size"], msr.stream_data(f, e)))
    return desc, out


def settings(d, lines):
    r = Reader(d, d.index(b"\x86GenSet") + 7)
    lines.append("genset_version=%d" % r.take("i"))
    lines.append("autorearm=%d" % r.take("B"))
    r.expect(struct.pack("<i", 7) + b"\x86FilNam", "FilNam start")
    lines.append("filnam_version=%d" % r.take("i"))
    for k in ("multifile", "usedate", "usetime", "autoinc"):
        lines.append("%s=%d" % (k, r.take("B")))
    for k in ("dateformat", "timeformat", "startname"):
        lines.append("%s=%s" % (k, r.text()))
    r.expect(struct.pack("<i", 7) + b"\x87FilNam", "FilNam end")
    r.expect(b"\x87GenSet", "GenSet end")


def trigger(d, lines):
    r = Reader(d)
    r.expect(struct.pack("<i", 7) + b"\x86TrgPar", "TrgPar start")
    lines.append("trigger_version=%d" % r.take("i"))
    n = r.take("B")
    ids = [r.take("H") for _ in range(n)]
    lines.append("trigger_channel=%s" % ",".join(map(str, ids)))
    run, _, mode = r.take("BBB")
    l1, l2, lo, hi = r.take("ffff")
    r.take("i")
    direction = r.take("B")
    width = r.take("f")
    card, _, source, timecond = r.take("BBBB")
    lines += ["trigger_mode=%d" % mode, "trigger_level1=%r" % l1, "trigger_level2=%r" % l2,
              "trigger_direction=%d" % direction, "trigger_source=%d" % source,
              "trigger_pulsewidth=%r" % width]


def channels(d, lines):
    at, i = d.find(b"\x86Channl"), 0
    while at >= 0:
        r = Reader(d, at + 7)
        r.take("i")
        used = r.take("B")
        r.take("B")
        r.take("i")
        r.take("ffff")
        r.take("d")
        r.take("i")
        lines.append("channel%d=%s|%d" % (i, r.text(), used))
        at, i = d.find(b"\x86Channl", r.p), i + 1


def main():
    desc, streams = streams_of(sys.argv[1])
    lines = ["description=%s" % desc]
    for name, page, data in streams:
        lines.append("stream=%s %d" % (name, page))
        if name == "SETTINGS":
            settings(data, lines)
        elif name == "TRIGGER":
            trigger(data, lines)
        elif name == "CHSETUP":
            channels(data, lines)
        elif name == "MEASMATH":
            r = Reader(data, data.index(b"\x86MsrMth") + 7)
            lines.append("math_version=%d" % r.take("i"))
            lines.append("math_count=%d" % r.take("i"))
        elif name == "VQSetup":
            r = Reader(data)
            r.expect(b"\x86VQsetu", "VQsetu start")
            lines.append("vqsetup_version=%d" % r.take("i"))
            n = r.take("i")
            assert 0 <= n <= len(data) - r.p, "bad sibling setup size"
            lines.append("vqsetup_bytes=%s" % data[r.p:r.p + n].hex())
            r.p += n
            r.expect(b"\x87VQsetu", "VQsetu end")
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Independent reader of the channel setup ("CHSETUP") of a data or setup
file, written from the layouts; prints one line per fact.

Container: see tests/Objects/multistream_reader.py. CHSETUP:
  0x86 "DataPr"; int32 version (1: single StartTime, else double);
  int32 SampleRate; int32 BlockSize; 0x87 "DataPr".
  0x86 "ChannS"; int32 N; N channel records; 0x87 "ChannS".
  Channel record: 0x86 "Channl"; int32 version; byte Used; byte DataType;
  int32 Divider; single Scale; single Offset; single FirstPointX;
  single SecondPointX; double RangeDivisor; int32 Color; text Name;
  text Quantity; text Unit (int32 length + Windows-1252); ... 0x87 "Channl".
  0x86 "DaqGrS"; int32 M; M groups: 0x86 "GroupS", int32 version, int32
  channels, 0x87 "GroupS", and for a scope group 0x86 "ScGrpS", "VER001",
  single PreTrigTime, single PostTrigTime, 0x87 "ScGrpS"; 0x87 "DaqGrS".
A scope group's record holds the blocks its times promise, as the data file
is read back: Trunc((PreTrigTime + PostTrigTime) / 1000 x R / BlockSize),
R the SampleRate divided by the group's (first) channel's Divider.

usage: chsetup_reader.py FILE
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Objects"))
import multistream_reader as msr  # noqa: E402


def stream(path, name):
    with open(path, "rb") as f:
        head = f.read(170)
        if len(head) < 170 or head[:25] != msr.MAGIC:
            raise ValueError("not a container")
        index = msr.parse_entry(head[126:170])
        data = msr.stream_data(f, index)
        (count,) = struct.unpack_from("<i", data, 0)
        for i in range(count):
            e = msr.parse_entry(data[4 + 44 * i:4 + 44 * (i + 1)])
            if e["name"] == name:
                return msr.stream_data(f, e)
    raise ValueError("no stream " + name)


class Reader:
    def __init__(self, data):
        self.d = data
        self.p = 0

    def find(self, kind, name):
        m = bytes([kind]) + name
        i = self.d.find(m, self.p)
        if i < 0:
            raise ValueError("no marker %r" % m)
        self.p = i + len(m)

    def take(self, fmt):
        v = struct.unpack_from("<" + fmt, self.d, self.p)
        self.p += struct.calcsize("<" + fmt)
        return v[0] if len(v) == 1 else v

    def text(self):
        n = self.take("i")
        if n < 0 or self.p + n > len(self.d):
            raise ValueError("bad text length %d" % n)
        s = self.d[self.p:self.p + n].decode("cp1252")
        self.p += n
        return s


def facts(data):
    """The facts of a CHSETUP stream's bytes, one line each; raises
    ValueError on a stream that does not follow the layout."""
    r = Reader(data)
    out = []
    r.find(0x86, b"DataPr")
    version = r.take("i")
    r.take("f" if version == 1 else "d")
    rate = r.take("i")
    block = r.take("i")
    out.append("rate %d" % rate)
    out.append("blocksize %d" % block)
    r.find(0x86, b"ChannS")
    n = r.take("i")
    out.append("channels %d" % n)
    dividers = []
    for i in range(n):
        r.find(0x86, b"Channl")
        r.take("i")
        used, dtype, divider = r.take("B"), r.take("B"), r.take("i")
        dividers.append(divider)
        scale, offset = r.take("f"), r.take("f")
        r.take("f")
        r.take("f")
        r.take("d")
        r.take("i")
        name = r.text()
        out.append("channel %d used=%d divider=%d scale=%g offset=%g name=%s"
                   % (i, used, divider, scale, offset, name))
        r.find(0x87, b"Channl")
    r.find(0x86, b"DaqGrS")
    m = r.take("i")
    first = 0
    for g in range(m):
        r.find(0x86, b"GroupS")
        r.take("i")
        count = r.take("i")
        r.find(0x87, b"GroupS")
        out.append("group %d channels=%d" % (g, count))
        after = r.d.find(b"\x86GroupS", r.p)
        at = r.d.find(b"\x86ScGrpS", r.p)
        if at >= 0 and (after < 0 or at < after):
            r.p = at + 7 + 6   # the marker and the version text "VER001"
            pre, post = r.take("f"), r.take("f")
            divider = dividers[first] if first < len(dividers) and dividers[first] > 0 else 1
            blocks = int((post + pre) / 1000.0 * (rate // divider) / block) if block > 0 else 0
            out.append("group %d pre=%.9g post=%.9g blocks=%d" % (g, pre, post, blocks))
        first += count
    return out


def main():
    print("\n".join(facts(stream(sys.argv[1], "CHSETUP"))))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Reads a scope graph record ("VisCon" block, then "Dsco003") from the
layout description alone and prints its fields as JSON.

usage: scope_record_reader.py FILE
"""
import json
import struct
import sys


class Reader:
    def __init__(self, data):
        self.d = data
        self.p = 0

    def take(self, n):
        if self.p + n > len(self.d):
            raise ValueError("record ends early at %d" % self.p)
        b = self.d[self.p:self.p + n]
        self.p += n
        return b

    def u8(self):
        return self.take(1)[0]

    def i32(self):
        return struct.unpack("<i", self.take(4))[0]

    def f32(self):
        return struct.unpack("<f", self.take(4))[0]

    def f64(self):
        return struct.unpack("<d", self.take(8))[0]

    def marker(self, kind, name):
        n = self.i32()
        if n != 7:
            raise ValueError("marker length %d" % n)
        b = self.take(7)
        if b[0] != kind or b[1:].decode("ascii") != name:
            raise ValueError("expected marker %02x %s, found %r" % (kind, name, b))

    def channel_id(self):
        n = self.u8()
        return [struct.unpack("<H", self.take(2))[0] for _ in range(n)]


def read(data):
    r = Reader(data)
    out = {}
    r.marker(0x86, "VisCon")
    out["viscon_version"] = r.i32()
    n = r.i32()
    out["channels"] = [r.channel_id() for _ in range(n)]
    out["reserved"] = [r.i32() for _ in range(4)]
    r.marker(0x87, "VisCon")
    ln = r.i32()
    out["version"] = r.take(ln).decode("cp1252")
    r.marker(0x86, "TrgPar")
    t = {}
    t["version"] = r.i32()
    t["channel"] = r.channel_id()
    t["run_mode"] = r.u8()
    t["kept1"] = r.u8()
    t["mode"] = r.u8()
    t["level1"] = r.f32()
    t["level2"] = r.f32()
    t["range_low"] = r.f32()
    t["range_high"] = r.f32()
    t["kept4"] = list(r.take(4))
    t["direction"] = r.u8()
    t["pulse_width"] = r.f32()
    t["card_index"] = r.u8()
    t["kept2"] = r.u8()
    t["source"] = r.u8()
    t["time_condition"] = r.u8()
    cc = r.i32()
    t["conditions"] = [[r.u8(), r.f32(), r.f32()] for _ in range(cc)]
    r.marker(0x87, "TrgPar")
    out["trigger"] = t
    out["level_marker"] = r.i32()
    out["position_marker"] = r.f32()
    out["span"] = r.f64()
    n = r.i32()
    out["n"] = n
    out["ranges"] = [[r.f64(), r.f64()] for _ in range(min(n, 16))]
    out["rest"] = len(data) - r.p
    return out


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        print(json.dumps(read(f.read()), sort_keys=True))

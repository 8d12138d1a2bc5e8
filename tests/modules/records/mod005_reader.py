#!/usr/bin/python3
"""Independent reader of "Mod005" module settings blocks.

usage: mod005_reader.py BLOCKS EXPECTED

BLOCKS holds module settings blocks one after another. EXPECTED has one line
per field, "<block index> <field> <value>", values as decimal numbers or, for
texts, the rest of the line after the field name. Exit status 0 when every
block decodes with the expected fields and the file holds nothing else.
"""
import struct
import sys


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, fmt):
        size = struct.calcsize(fmt)
        if self.pos + size > len(self.data):
            raise ValueError("block ends early at offset %d" % self.pos)
        value = struct.unpack_from(fmt, self.data, self.pos)
        self.pos += size
        return value[0] if len(value) == 1 else value

    def fixed_text(self, width):
        raw = self.take("<%ds" % width)
        return raw.split(b"\0", 1)[0].decode("cp1252")


BRIDGE_SINGLES = ["StoredGaugeFactor", "StoredBridgeScale", "BridgeRes1", "ShuntRes1",
                  "StoredBridgeFactor", "BridgeRes2", "BridgeRes3", "ShuntRes2", "ShuntRes3",
                  "CustomRange", "OutputOffset", "CustomExcitation", "ZeroOffset"]


def read_block(r):
    start = r.pos
    f = {}
    marker = r.take("<h")
    if marker != 32767:
        raise ValueError("version marker %d" % marker)
    length = r.take("<i")
    f["Tag"] = r.take("<%ds" % length).decode("ascii")
    if f["Tag"] != "Mod005":
        raise ValueError("tag %r" % f["Tag"])
    t = f["ModuleType"] = r.take("<h")
    f["AutoZero"] = r.take("<B")
    f["CurrentShunt"] = r.take("<B")
    singles = set()
    if t <= -1:
        f["Range"] = r.take("<B")
        if t == -14:
            f["InputMode"] = r.take("<B")
        if t == -12:
            f["ExcVoltage"] = r.take("<f"); singles.add("ExcVoltage")
        if t in (-24, -5):
            f["TcType"] = r.take("<B")
            f["SpecLow"] = r.take("<f")
            f["SpecHigh"] = r.take("<f")
            singles |= {"SpecLow", "SpecHigh"}
    else:
        f["Address"] = r.take("<h")
        f["Range"] = r.take("<B")
        f["Filter"] = r.take("<B")
        if t == 2:
            f["ExcVoltage"] = r.take("<f"); singles.add("ExcVoltage")
        if t == 5:
            f["InputMode"] = r.take("<B")
        if t == 8:
            f["FreqInputRange"] = r.take("<B")
        if t in (9, 27):
            f["CurrentSource"] = r.take("<B")
            f["Highpass"] = r.take("<B")
        f["SerialNumber"] = r.fixed_text(16)
        f["Revision"] = r.fixed_text(8)
        if t == 23:
            f["InputMode"] = r.take("<B")
            f["Highpass"] = r.take("<B")
            f["Integration"] = r.take("<B")
            f["ChargeGain"] = r.take("<f"); singles.add("ChargeGain")
        if t in (24, 31):
            f["ExcVoltage"] = r.take("<f"); singles.add("ExcVoltage")
            f["BridgeMode"] = r.take("<B")
            f["FilterType"] = r.take("<B")
            f["StrainMode"] = r.take("<B")
            for name in BRIDGE_SINGLES:
                f[name] = r.take("<f")
                singles.add(name)
        if t == 26:
            f["Coupling"] = r.take("<B")
            f["OutputFilter"] = r.take("<B")
            f["TriggerLevel"] = r.take("<f"); singles.add("TriggerLevel")
        if t == 30:
            f["HighpassOn"] = r.take("<B")
            f["ChargeFilterType"] = r.take("<B")
            f["ChargeOffset"] = r.take("<f")
            f["ChargeRange"] = r.take("<f")
            f["Isolation"] = r.take("<B")
            singles |= {"ChargeOffset", "ChargeRange"}
        if t in (34, 35):
            f["Unipolar"] = r.take("<B")
            f["CouplingAC"] = r.take("<B")
            f["VFilterType"] = r.take("<B")
    f["BlockSize"] = r.pos - start
    return f, singles


def same(value, expected, is_single):
    if is_single:
        return struct.pack("<f", value) == struct.pack("<f", float(expected))
    if isinstance(value, str):
        return value == expected
    return value == int(expected)


def main():
    data = open(sys.argv[1], "rb").read()
    expected = {}
    for line in open(sys.argv[2], encoding="utf-8"):
        line = line.rstrip("\n")
        if not line:
            continue
        index, name, value = (line.split(" ", 2) + [""])[:3]
        expected.setdefault(int(index), {})[name] = value
    r = Reader(data)
    failures = []
    blocks = []
    while r.pos < len(data):
        blocks.append(read_block(r))
    if len(blocks) != len(expected):
        failures.append("%d blocks in the file, %d expected" % (len(blocks), len(expected)))
    for index, (fields, singles) in enumerate(blocks):
        for name, value in expected.get(index, {}).items():
            if name not in fields:
                failures.append("block %d: no field %s" % (index, name))
            elif not same(fields[name], value, name in singles):
                failures.append("block %d: %s = %r, expected %s" % (index, name, fields[name], value))
        # A field the file holds but the test did not name is a layout error.
        for name in fields:
            if name not in expected.get(index, {}):
                failures.append("block %d: unexpected field %s" % (index, name))
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Checks what a recording killed at some write left under its name,
independently of our code.

Usage: kill_check.py LIST
LIST lines: FILE STORED [OLD]. FILE is the name the recording was made
under, STORED the blocks the recorder had said were stored (flushed) before
it died; OLD, where given, the file that had the name before the recording,
which the recorder had not yet given its file.

With OLD, FILE must be OLD byte for byte. Without, a FILE that does not
exist is fine (the recording never gave it its name); one that exists must
be a data file by the format's
rules (tests/Objects/multistream_reader.py for the container, every page
of every stream as its index entry records it; the description
"Kestrovan_002"; CHSETUP readable by tests/app/e2e/chsetup_reader.py with
two channels stored of four; TRIGGER not empty) whose DB0 and IB0 hold the
same whole number of blocks, at least STORED of them, each of the two
stored channels' 400 int16 samples equal to the test signal of
tests/Objects/datafile_check.py.
Prints "ok N named, M absent, K old" or the faults (exit 1).
"""
import os
import struct
import sys

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "Objects"))
sys.path.insert(0, os.path.join(here, "..", "e2e"))
import multistream_reader as msr  # noqa: E402
import chsetup_reader  # noqa: E402
import datafile_check  # noqa: E402

BLOCK = 400
CHANNELS = (0, 2)


def raise_fault(msg):
    raise ValueError(msg)


msr.fail = raise_fault


def streams(path):
    out = {}
    with open(path, "rb") as f:
        head = f.read(170)
        if len(head) < 170 or head[:25] != msr.MAGIC:
            raise ValueError("not a container")
        (dlen,) = struct.unpack_from("<i", head, 25)
        if head[29:29 + dlen] != b"Kestrovan_002":
            raise ValueError("description %r" % head[29:29 + max(0, min(dlen, 96))])
        index = msr.stream_data(f, msr.parse_entry(head[126:170]))
        (count,) = struct.unpack_from("<i", index, 0)
        for i in range(count):
            e = msr.parse_entry(index[4 + 44 * i:48 + 44 * i])
            out[e["name"]] = msr.stream_data(f, e)
    return out


def check(path, stored):
    s = streams(path)
    for name in ("CHSETUP", "TRIGGER", "D_SCOPE", "GLHEADER", "DB0", "IB0"):
        if name not in s:
            raise ValueError("no stream " + name)
    facts = chsetup_reader.facts(s["CHSETUP"])
    used = [f for f in facts if f.startswith("channel ") and "used=1" in f]
    if len(used) != len(CHANNELS):
        raise ValueError("CHSETUP: %d channels stored" % len(used))
    if not s["TRIGGER"]:
        raise ValueError("TRIGGER is empty")
    db, ib = s["DB0"], s["IB0"]
    per = len(CHANNELS) * BLOCK * 2
    if len(db) % per or len(ib) != len(db) // per * len(CHANNELS) * 16:
        raise ValueError("DB0 %d bytes, IB0 %d bytes: not the same whole blocks" % (len(db), len(ib)))
    blocks = len(db) // per
    if blocks < stored:
        raise ValueError("%d blocks, %d were stored" % (blocks, stored))
    raw = np.frombuffer(db, "<i2").reshape(blocks, len(CHANNELS), BLOCK)
    for k, c in enumerate(CHANNELS):
        want = datafile_check.signal(c, np.arange(blocks * BLOCK), 2).reshape(blocks, BLOCK)
        if not np.array_equal(raw[:, k, :], want):
            raise ValueError("channel %d differs from the signal" % c)


def main():
    faults = []
    named = absent = old = 0
    for line in open(sys.argv[1]):
        w = line.split()
        if not w:
            continue
        path, stored = w[0], int(w[1])
        if not os.path.exists(path):
            absent += 1
            continue
        if len(w) > 2:
            with open(path, "rb") as a, open(w[2], "rb") as b:
                if a.read() == b.read():
                    old += 1
                else:
                    faults.append("%s: no longer the old file, but the recording had not given it its name"
                                  % path)
            continue
        try:
            check(path, stored)
            named += 1
        except (ValueError, struct.error, KeyError) as e:
            faults.append("%s: %s" % (path, e))
    if faults:
        print("\n".join(faults))
        sys.exit(1)
    print("ok %d named, %d absent, %d old" % (named, absent, old))


if __name__ == "__main__":
    main()

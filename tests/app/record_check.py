#!/usr/bin/python3
"""Checks a recording of the simulated card, independently of our code.

Usage: record_check.py DATAFILE PRE_SAMPLES TOTAL_SAMPLES [options]
  --no-glheader   the header was not stored (GLHEADER empty)
  --cut           the recording ended early (fewer blocks than the record)

Written from the formats:
- the container (multistream_reader.py): description "Kestrovan_002" and an
  open flag of 0 (the file was closed);
- the streams CHSETUP, TRIGGER, D_SCOPE and GLHEADER are there and hold
  something (GLHEADER begins with its tag "Global_Header_V1.00");
- D_SCOPE is the window's frame set: its block begins with the text
  "FRMS003" (int32 length, characters), the kind (int32 0), the menu
  position (int32 0) and the kind name "Scope";
- CHSETUP's channel records (0x86 "Channl", int32 version, byte Used): the
  used ones are the stored channels of the one group;
- DB0 holds whole blocks of 400 samples (int16) of each stored channel in
  turn, IB0 16 bytes per block and channel; a whole record is every block
  the record's samples reach into (the last one filled up by the card), and
  the times CHSETUP stores promise exactly the blocks stored
  (chsetup_reader.py);
- each channel is the simulated card's signal: in passes of 16 blocks the
  table sine of c cycles per pass (c 1..20: sin of j x 2 pi / 6400 x c
  rounded to float32, as the card's table holds it), times A (a whole
  number, 20 more each pass), divided by 10 and truncated (exactly: in
  float64 the product is exact and the quotient's rounding never crosses a
  whole number), plus a random term of -50..49 counts drawn for every
  sample, minus 1000 before the pre-trigger sample and plus 1000 from it on;
- the random term is drawn anew for every sample: no run of 24 of its values
  comes again anywhere in the channel (drawn at random, that happens with a
  chance of about n^2 / 100^24), and every one of the 100 values occurs.
Prints "ok channels N blocks K" or the faults found (exit 1).
"""
import math
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Objects"))
import multistream_reader as msr  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))
import chsetup_reader  # noqa: E402

BLOCK = 400
PASS = 16 * BLOCK


def read(path):
    streams = {}
    with open(path, "rb") as f:
        head = f.read(170)
        if len(head) < 170 or head[:25] != msr.MAGIC:
            raise SystemExit("not a container")
        (dlen,) = struct.unpack_from("<i", head, 25)
        desc = head[29:29 + dlen].decode("cp1252")
        flag = head[125]
        index = msr.parse_entry(head[126:170])
        data = msr.stream_data(f, index)
        (count,) = struct.unpack_from("<i", data, 0)
        for i in range(count):
            e = msr.parse_entry(data[4 + 44 * i:48 + 44 * i])
            streams[e["name"]] = msr.stream_data(f, e)
    return desc, flag, streams


def frames_head(d):
    """(version, kind, menu position, kind name) of a frame-set block."""
    try:
        (n,) = struct.unpack_from("<i", d, 0)
        version = d[4:4 + n]
        kind, menu, k = struct.unpack_from("<iii", d, 4 + n)
        return version, kind, menu, d[16 + n:16 + n + k]
    except struct.error:
        return None


def used_channels(chsetup):
    n, pos = 0, 0
    while True:
        pos = chsetup.find(b"\x86Channl", pos)
        if pos < 0:
            return n
        n += chsetup[pos + 11] == 1   # marker, int32 version, byte Used
        pos += 12


TABLES = {}


def table(c):
    # The system's own sine (math.sin is the C library's), as the card's
    # table is made, rounded to float32.
    if c not in TABLES:
        w = 2.0 * math.pi / PASS * c
        TABLES[c] = np.array([math.sin(j * w) for j in range(PASS)], dtype=np.float64).astype(np.float32)
    return TABLES[c]


def residual(x, shift, sine, a):
    return x - shift - np.trunc(float(a) * sine[:len(x)].astype(np.float64) / 10.0).astype(np.int64)


def fit_passes(x, shift, sine):
    """(None, random terms) when every pass is the sine times its amplitude
    plus the random term, else (the first pass that is not and by how many
    counts, None)."""
    a = base = None
    noise = []
    for p in range(0, len(x), PASS):
        xs, sh = x[p:p + PASS], shift[p:p + PASS]
        s = sine[:len(xs)]
        if a is not None:
            # The card's ramp: 20 more each pass up to twice the first
            # amplitude, then back to it. When that explains the pass, no
            # other amplitude can do better.
            c = a + 20 if a < 2 * base else base
            r = residual(xs, sh, sine, c)
            if r.min() >= -50 and r.max() <= 49:
                a = c
                noise.append(r)
                continue
        ss = max(1e-9, float(np.dot(s, s)))
        fit = float(np.dot(xs - sh, s) / ss) * 10.0
        # The estimate's spread: the random term (29 counts) over the sine's
        # norm, plus the truncation's bias; eight of them leave no amplitude
        # of a real signal outside the window.
        spread = 40 + int(8.0 * 10.0 * 29.0 / math.sqrt(ss))
        cands = set(range(int(fit) - spread, int(fit) + spread + 1))
        if a is not None:
            cands.add(a + 20)
        worst, got, res = None, None, None
        for c in sorted(cands):
            if c < 1:
                continue
            r = residual(xs, sh, sine, c)
            w = max(r.max() - 49, -50 - r.min(), 0)
            if worst is None or w < worst:
                worst, got, res = w, c, r
        if worst is None or worst > 0:
            return (p // PASS, worst), None
        a = got
        if base is None:
            base = got
        noise.append(res)
    return None, np.concatenate(noise) if noise else np.zeros(0, dtype=np.int64)


def check_channel(x, pre, errors, k):
    shift = np.where(np.arange(len(x)) < pre, -1000, 1000)
    first = x[:PASS] - shift[:PASS]
    # The number of cycles: the table sine that carries the most of pass 0
    # first. A sine of a few counts drowns in the noise, and then another
    # number of cycles may carry more of a short pass: the channel is the
    # signal when any of them explains every pass.
    order = sorted(range(1, 21), key=lambda c: -abs(np.dot(first, table(c)[:len(first)])))
    fault = None
    for c in order:
        f, noise = fit_passes(x, shift, table(c))
        if f is None:
            noise_check(noise, errors, k)
            return
        if fault is None:
            fault = f
    errors.append("channel %d, pass %d: samples off the signal by %s counts" % (k, fault[0], fault[1]))


RUN = 24
# The runs of the random term compared with each other: this many values
# (from the channel's start) of a long recording.
RUN_LIMIT = 1000000


def noise_check(noise, errors, k):
    if len(noise) >= 20000 and len(np.unique(noise)) != 100:
        errors.append("channel %d: the random term takes %d of its 100 values" % (k, len(np.unique(noise))))
    noise = noise[:RUN_LIMIT]
    n = len(noise) - RUN + 1
    if n < 2:
        return
    # A hash of each run of RUN values; runs with equal hashes are then
    # compared value by value.
    digits = (noise + 50).astype(np.uint64)
    h = np.zeros(n, dtype=np.uint64)
    for i in range(RUN):
        h = h * np.uint64(1000003) + digits[i:n + i]
    order = np.argsort(h, kind="stable")
    hs = h[order]
    same = np.nonzero(hs[1:] == hs[:-1])[0]
    repeats = 0
    for j in same:
        a, b = order[j], order[j + 1]
        if np.array_equal(noise[a:a + RUN], noise[b:b + RUN]):
            repeats += 1
    if repeats:
        errors.append("channel %d: the random term repeats itself (%d runs of %d values come again)"
                      % (k, repeats, RUN))


def main():
    path, pre, total = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    opts = set(sys.argv[4:])
    desc, flag, streams = read(path)
    errors = []
    if desc != "Kestrovan_002":
        errors.append("description %r" % desc)
    if flag != 0:
        errors.append("open flag %d: the file was not closed" % flag)
    for name in ("CHSETUP", "TRIGGER", "D_SCOPE", "GLHEADER"):
        if name not in streams:
            errors.append("no stream " + name)
    if errors:
        print("\n".join(errors))
        sys.exit(1)
    for name in ("CHSETUP", "TRIGGER", "D_SCOPE"):
        if not streams[name]:
            errors.append("stream %s is empty" % name)
    frames = frames_head(streams["D_SCOPE"])
    if frames != (b"FRMS003", 0, 0, b"Scope"):
        errors.append("D_SCOPE begins with %r, expected (version, kind, menu position, kind name) %r"
                      % (frames, (b"FRMS003", 0, 0, b"Scope")))
    gl = streams["GLHEADER"]
    if "--no-glheader" in opts:
        if gl:
            errors.append("GLHEADER holds %d bytes" % len(gl))
    elif b"Global_Header_V1.00" not in gl[:32]:
        errors.append("GLHEADER without its tag")
    n = used_channels(streams["CHSETUP"])
    db, ib = streams.get("DB0", b""), streams.get("IB0", b"")
    if n < 1:
        errors.append("no used channel in CHSETUP")
    elif len(db) % (n * BLOCK * 2):
        errors.append("DB0 holds %d bytes: no whole blocks of %d channels" % (len(db), n))
    else:
        blocks = len(db) // (n * BLOCK * 2)
        want = (total + BLOCK - 1) // BLOCK
        if "--cut" in opts:
            if blocks > want:
                errors.append("%d blocks, the record has %d" % (blocks, want))
        else:
            if blocks != want:
                errors.append("%d blocks stored, expected %d" % (blocks, want))
            promised = [line for line in chsetup_reader.facts(streams["CHSETUP"])
                        if line.startswith("group 0 pre=")]
            if not promised or not promised[0].endswith(" blocks=%d" % blocks):
                errors.append("CHSETUP's times promise %s, %d blocks are stored"
                              % (promised[0] if promised else "no record", blocks))
        if len(ib) != blocks * n * 16:
            errors.append("IB0 holds %d bytes for %d blocks" % (len(ib), blocks))
        raw = np.frombuffer(db, "<i2").reshape(blocks, n, BLOCK)
        for k in range(n):
            if blocks:
                check_channel(raw[:, k, :].reshape(-1).astype(np.int64), pre, errors, k)
        if not errors:
            print("ok channels %d blocks %d" % (n, blocks))
            return
    print("\n".join(errors))
    sys.exit(1)


if __name__ == "__main__":
    main()

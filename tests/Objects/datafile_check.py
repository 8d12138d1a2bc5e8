#!/usr/bin/python3
"""Checks a data file against the test signal, independently of our code.

Usage: datafile_check.py DATAFILE CONFIG

CONFIG lines (written by the test):
  group <g> <block size> <data type> <stored channels> <blocks>
  channel <index in data set> <a> <b> <amp>
For every group, the raw stream "DB<g>" must hold <blocks> blocks, each the
stored channels' <block size> samples in turn; every channel rebuilt from
them must equal the test signal sample for sample (no seam at ring wraps).
The block-information stream "IB<g>" must hold per block and channel the
singles Min, Max, Mean, Rms: a x (raw min, max, mean) + b and amp x raw RMS,
computed here with numpy.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import multistream_reader as msr  # noqa: E402

DTYPES = {1: np.uint8, 2: np.int16, 3: np.uint16, 4: np.int32, 5: np.float32}


def signal(c, n, t):
    n = n.astype(np.int64)
    if t == 1:
        return (n * 37 + c * 11) % 251
    if t == 3:
        return (n * 37 + c * 1009) % 60013
    if t == 4:
        return (n * 7919 + c * 104729) % 2000003 - 1000001
    if t == 5:
        return ((n * 7919 + c * 104729) % 2000003 - 1000001) / 8.0
    return (n * 37 + c * 1009) % 20011 - 10005


def read_streams(path):
    out = {}
    with open(path, "rb") as f:
        head = f.read(170)
        assert head[:25] == msr.MAGIC, "not a container"
        index = msr.parse_entry(head[126:170])
        data = msr.stream_data(f, index)
        (count,) = np.frombuffer(data[:4], "<i4")
        for i in range(count):
            e = msr.parse_entry(data[4 + 44 * i:48 + 44 * i])
            out[e["name"]] = msr.stream_data(f, e)
    return out


def main():
    streams = read_streams(sys.argv[1])
    groups = []
    for line in open(sys.argv[2]):
        w = line.split()
        if w[0] == "group":
            groups.append({"g": int(w[1]), "B": int(w[2]), "type": int(w[3]),
                           "n": int(w[4]), "blocks": int(w[5]), "ch": []})
        else:
            groups[-1]["ch"].append((int(w[1]), float(w[2]), float(w[3]), float(w[4])))
    errors = []
    for gr in groups:
        g, B, t, n, blocks = gr["g"], gr["B"], gr["type"], gr["n"], gr["blocks"]
        db = streams["DB%d" % g]
        ib = streams["IB%d" % g]
        dt = np.dtype(DTYPES[t]).newbyteorder("<")
        if len(db) != blocks * n * B * dt.itemsize:
            errors.append("DB%d holds %d bytes, expected %d" % (g, len(db), blocks * n * B * dt.itemsize))
            continue
        if len(ib) != blocks * n * 16:
            errors.append("IB%d holds %d bytes, expected %d" % (g, len(ib), blocks * n * 16))
            continue
        raw = np.frombuffer(db, dt).reshape(blocks, n, B)
        info = np.frombuffer(ib, "<f4").reshape(blocks, n, 4)
        for k, (c, a, b, amp) in enumerate(gr["ch"]):
            samples = raw[:, k, :].astype(np.float64)
            expect = signal(c, np.arange(blocks * B), t).reshape(blocks, B)
            bad = np.nonzero(samples != expect)
            if bad[0].size:
                errors.append("group %d channel %d: sample %d differs (seam)" %
                              (g, c, bad[0][0] * B + bad[1][0]))
                continue
            want = np.stack([a * samples.min(axis=1) + b,
                             a * samples.max(axis=1) + b,
                             a * samples.mean(axis=1) + b,
                             amp * np.sqrt((samples ** 2).mean(axis=1))], axis=1)
            scale = max(1e-30, np.abs(want).max())
            if not np.allclose(info[:, k, :], want, rtol=1e-5, atol=1e-6 * scale):
                i = np.argmax(np.abs(info[:, k, :] - want).max(axis=1))
                errors.append("group %d channel %d block %d: record %s, numpy %s" %
                              (g, c, i, info[i, k, :], want[i]))
    if errors:
        print("\n".join(errors))
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()

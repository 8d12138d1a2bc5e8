#!/usr/bin/python3
"""Compares the window pictures and widget trees of two builds.

usage: compare_window_dump.py BEFORE [BEFORE ...] AFTER

Each folder holds what test_window_pictures wrote with KV_WINDOW_DUMP set.
Several BEFORE folders are runs of the same build: the pixels and tree lines
that differ between them are live (the simulated card's traces and bars, the
cursor values, file times) and not held against AFTER; a live pixel's
neighbours within LIVE_REACH pixels count as live too, since random traces
cover other pixels in every run. A live tree line is still held to the part
that did not change between the runs (a control's place while its text
changes). Prints one line per picture and tree; exit status 1 when anything
else differs.
"""
import os
import sys

import numpy
from PIL import Image


LIVE_REACH = 4
# Pixels that differ this near a live pixel are a random trace's edge
# (the traces' envelope moves from run to run): told, not failed.
NEAR_REACH = 16


def grow(mask, reach):
    if reach > 4:
        return grow(grow(mask, 4), reach - 4)
    out = mask.copy()
    for dy in range(-reach, reach + 1):
        for dx in range(-reach, reach + 1):
            shifted = numpy.zeros_like(mask)
            h, w = mask.shape
            ys, yd = (slice(0, h - dy), slice(dy, h)) if dy >= 0 else (slice(-dy, h), slice(0, h + dy))
            xs, xd = (slice(0, w - dx), slice(dx, w)) if dx >= 0 else (slice(-dx, w), slice(0, w + dx))
            shifted[yd, xd] = mask[ys, xs]
            out |= shifted
    return out


def load(path):
    return numpy.asarray(Image.open(path).convert("RGB"), dtype=numpy.int16)


def compare_png(name, befores, after):
    runs = [load(os.path.join(b, name)) for b in befores]
    new = load(os.path.join(after, name))
    if any(r.shape != runs[0].shape for r in runs) or new.shape != runs[0].shape:
        return False, "size %s against %s" % (new.shape[:2], runs[0].shape[:2])
    live = numpy.zeros(runs[0].shape[:2], dtype=bool)
    for r in runs[1:]:
        live |= (r != runs[0]).any(axis=2)
    live = grow(live, LIVE_REACH)
    differs = (new != runs[0]).any(axis=2) & ~live
    near = differs & grow(live, NEAR_REACH)
    differs &= ~near
    n = int(differs.sum())
    if n:
        # For review: the new picture greyed, the live pixels blue, the
        # pixels that differ red.
        grey = new.mean(axis=2, keepdims=True).repeat(3, axis=2) * 0.5 + 96
        grey[live] = (160, 160, 255)
        grey[differs] = (255, 0, 0)
        Image.fromarray(grey.astype(numpy.uint8)).save(os.path.join(after, name[:-4] + ".diff.png"))
        ys, xs = numpy.nonzero(differs)
        return False, "%d pixels differ in %d,%d..%d,%d (%d live pixels left out)" % (
            n, xs.min(), ys.min(), xs.max(), ys.max(), int(live.sum()))
    if near.any():
        return True, "identical but for %d pixels at the edge of %d live pixels" % (int(near.sum()), int(live.sum()))
    return True, "identical (%d live pixels left out)" % int(live.sum())


def split(line):
    """A tree line's place part and its text part (after the first quote)."""
    at = line.find('"')
    return (line, "") if at < 0 else (line[:at], line[at:])


def compare_tree(name, befores, after):
    runs = [open(os.path.join(b, name), encoding="utf-8", errors="replace").read().splitlines() for b in befores]
    new = open(os.path.join(after, name), encoding="utf-8", errors="replace").read().splitlines()
    if any(len(r) != len(runs[0]) for r in runs) or len(new) != len(runs[0]):
        return False, "%d lines against %d" % (len(new), len(runs[0]))
    bad = []
    live = 0
    for i, line in enumerate(new):
        if any(line == r[i] for r in runs):
            continue
        parts = [split(r[i]) for r in runs]
        mine = split(line)
        live += 1
        for k in (0, 1):
            if len({p[k] for p in parts}) == 1 and mine[k] != parts[0][k]:
                bad.append(i)
                break
    if bad:
        i = bad[0]
        return False, "%d lines differ, first %d:\n    before: %s\n    after:  %s" % (
            len(bad), i + 1, runs[0][i].strip(), new[i].strip())
    return True, "identical (%d live lines held to their steady part)" % live


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    befores, after = argv[1:-1], argv[-1]
    names = sorted(n for n in os.listdir(befores[0]) if not n.endswith(".diff.png"))
    ok = True
    for name in names:
        if not os.path.exists(os.path.join(after, name)):
            print("%s: missing" % name)
            ok = False
            continue
        if name.endswith(".png"):
            same, what = compare_png(name, befores, after)
        elif name.endswith(".txt"):
            same, what = compare_tree(name, befores, after)
        else:
            continue
        ok &= same
        print("%s: %s" % (name, what))
    for name in sorted(n for n in set(os.listdir(after)) - set(names) if not n.endswith(".diff.png")):
        print("%s: new" % name)
        ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))

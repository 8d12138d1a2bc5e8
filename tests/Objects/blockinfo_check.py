#!/usr/bin/python3
"""Block summaries computed with numpy from the raw samples.

Usage: blockinfo_check.py samples.bin dtype B F FullScale RawZero RangeDivisor
       Offset Scale A M out.txt
samples.bin holds the samples in the order they were written (little-endian,
numpy dtype given as e.g. '<i2'). Every complete block of B samples gives an
info record; every F info records give a reduced record. Physical values:
value(x) = (A*((x/(FS-1) - RawZero)*10/RangeDivisor - Offset) - M)*Scale,
amplitude(x) = A*Scale*x/(FS-1)*10. Writes 'I min max mean rms' and
'R min max mean rms' lines.
"""
import sys
import numpy as np

(path, dtype, B, F, FS, RZ, RD, OFF, SC, A, M, out) = sys.argv[1:13]
B, F, FS = int(B), int(F), int(FS)
RZ, RD, OFF, SC, A, M = map(float, (RZ, RD, OFF, SC, A, M))
x = np.fromfile(path, dtype=np.dtype(dtype)).astype(np.float64)


def value(v):
    return (A * ((v / (FS - 1) - RZ) * 10.0 / RD - OFF) - M) * SC


def amplitude(v):
    return A * SC * v / (FS - 1) * 10.0


blocks = len(x) // B
info = []
for k in range(blocks):
    b = x[k * B:(k + 1) * B]
    info.append((value(b.min()), value(b.max()), value(b.mean()), amplitude(np.sqrt(np.mean(b * b)))))
info32 = np.array(info, dtype=np.float32).astype(np.float64)
red = []
for k in range(len(info32) // F):
    g = info32[k * F:(k + 1) * F]
    red.append((g[:, 0].min(), g[:, 1].max(), g[:, 2].mean(), np.sqrt(np.mean(g[:, 3] ** 2))))
with open(out, 'w') as f:
    for r in info:
        f.write('I %.9g %.9g %.9g %.9g\n' % r)
    for r in red:
        f.write('R %.9g %.9g %.9g %.9g\n' % r)

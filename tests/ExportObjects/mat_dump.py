#!/usr/bin/python3
"""Lists the variables of a MAT file as scipy reads them, in file order:
one line per variable: name, class, shape, then the values (%.9g) or the text."""
import sys
import numpy as np
import scipy.io

path = sys.argv[1]
info = scipy.io.whosmat(path)
data = scipy.io.loadmat(path, mat_dtype=False, squeeze_me=False, chars_as_strings=True)
for name, shape, cls in info:
    v = data[name]
    line = [name, cls, "x".join(str(d) for d in v.shape), str(v.dtype)]
    if v.dtype.kind == "U":
        line.append(repr("".join(v.ravel().tolist())))
    else:
        line.extend("%.9g" % x for x in v.ravel(order="F"))
    print(" ".join(line))

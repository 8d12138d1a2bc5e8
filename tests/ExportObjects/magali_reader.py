#!/usr/bin/python3
"""Independent reader of a Magali export: the ".cnf" configuration (a fixed
default block between *BEGIN_DEFAULT: and *END_DEFAULT:, then *ELEMENT: ...
*FIN: blocks, each folder's closed by *NULL) and the ".bin" files its elements name. A ".bin"
frame is *LONG_TRAME bytes; an element's value is the little-endian float
at *POS_MOT within each frame. Prints one line per element:
  <NUM> <IDENT> <UNITE_X> <UNITE_Y> <basename FILENAME> frame=<LONG_TRAME>
  pos=<POS_MOT> period=<PERIODE_ECH> values=<v,...>"""
import os
import struct
import sys

def fail(msg):
    print("LAYOUT ERROR: " + msg)
    sys.exit(1)

raw = open(sys.argv[1], "rb").read()
if not raw.endswith(b"\r\n") or b"\n" in raw.replace(b"\r\n", b""):
    fail("lines must end with CR LF")
lines = raw.decode("cp1252").split("\r\n")[:-1]
if lines[0] != "#MAG/fileCNF/rev04.00.00/fmtWA" or lines[1] != "":
    fail("file head")
begin, end = lines.index("*BEGIN_DEFAULT:"), lines.index("*END_DEFAULT:")
if end - begin != 45:
    fail("default block of %d lines" % (end - begin - 1))
if lines[-1] != "*NULL":
    fail("no *NULL at the end")
elements, cur = [], None
for l in lines[end + 1:-1]:
    if l == "*ELEMENT:":
        cur = {}
    elif l == "*FIN:":
        elements.append(cur)
        cur = None
    elif cur is not None:
        key, _, value = l.partition(": ")
        cur[key[1:]] = value
    elif l == "*NULL":
        pass   # end of one folder's elements
    else:
        fail("text outside an element: %r" % l)

def unquote(s):
    if len(s) < 2 or s[0] != '"' or s[-1] != '"':
        fail("not quoted: %r" % s)
    return s[1:-1]

for e in elements:
    if e["TypeCVY"] != "0x10000001" or e["FORMAT"] != "268435504" or e["NB_OCTETS"] != "4":
        fail("element type keys")
    path = unquote(e["FILENAME"])
    frame, pos = int(e["LONG_TRAME"]), int(e["POS_MOT"])
    data = open(path, "rb").read()
    if frame <= 0 or len(data) % frame != 0 or pos + 4 > frame:
        fail("%s: %d bytes do not make frames of %d" % (path, len(data), frame))
    values = [struct.unpack_from("<f", data, r * frame + pos)[0] for r in range(len(data) // frame)]
    print("%s %s %s %s %s frame=%d pos=%d period=%s values=%s" % (
        e["NUM"], unquote(e["IDENT"]), unquote(e["UNITE_X"]), unquote(e["UNITE_Y"]),
        os.path.basename(path), frame, pos, e["PERIODE_ECH"], ",".join("%g" % v for v in values)))

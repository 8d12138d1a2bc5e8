#!/usr/bin/python3
"""Independent reader of a DIAdem export: the ".dat" header (key,value lines
in channel headers) and the ".blk" files it names (little-endian REAL32,
BLOCK layout: one value per explicit channel of that file per row, in the
order of key 221). Prints one line per channel:
  X <200>|<201>|<202> n=<220> start=<240> inc=<241>
  Y <200>|<201>|<202> file=<basename 211> idx=<221> n=<220> values=<v,...>
and checks that every block file holds exactly channels x rows values."""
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
if lines[0] != "DIAEXTENDED {@:ENGLISH" or lines[2] != "#BEGINGLOBALHEADER":
    fail("file head")
end = lines.index("#ENDGLOBALHEADER")
channels, cur = [], None
for l in lines[end + 1:]:
    if l == "#BEGINCHANNELHEADER":
        cur = {}
    elif l == "#ENDCHANNELHEADER":
        channels.append(cur)
        cur = None
    elif cur is not None:
        key, _, value = l.partition(",")
        cur[int(key)] = value
    elif l != "":
        fail("text outside a channel header: %r" % l)

files = {}
for c in channels:
    if c[210] == "EXPLICIT":
        if c[213] != "BLOCK" or c[214] != "REAL32" or c[260] != "Numeric":
            fail("explicit channel keys")
        files.setdefault(c[211], []).append(c)
for path, chans in files.items():
    n = int(chans[0][220])
    if sorted(int(c[221]) for c in chans) != list(range(1, len(chans) + 1)):
        fail("221 indices of %s" % path)
    data = open(path, "rb").read()
    if len(data) != 4 * n * len(chans):
        fail("%s holds %d bytes, header says %d" % (path, len(data), 4 * n * len(chans)))
    for c in chans:
        k = int(c[221]) - 1
        c["values"] = [struct.unpack_from("<f", data, 4 * (r * len(chans) + k))[0] for r in range(n)]
for c in channels:
    head = "%s|%s|%s n=%s" % (c[200], c[201], c[202], c[220])
    if c[210] == "IMPLICIT":
        print("X %s start=%s inc=%s" % (head, c[240], c[241]))
    else:
        print("Y %s file=%s idx=%s values=%s" % (head, os.path.basename(c[211]), c[221],
                                                 ",".join("%g" % v for v in c["values"])))

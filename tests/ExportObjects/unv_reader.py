#!/usr/bin/python3
"""Independent reader of a Universal File Format file as the exporter writes
it (datasets 151, 164 and 58, ASCII, fixed columns). Checks the line ends
and the column layout and prints one summary line per dataset:
  151 <model name> | <program>
  164 <unit code> <unit text> <temperature mode>
  58 <id line 2> fn=<function no> name=<response name> node=<n> dir=<d>
     n=<points> dx=<increment> ord=<ordinate label> unit=<unit> values=<v1,v2,...>
Exit code 1 with a message on the first layout error."""
import sys

def fail(msg):
    print("LAYOUT ERROR: " + msg)
    sys.exit(1)

raw = open(sys.argv[1], "rb").read()
if not raw.endswith(b"\r\n"):
    fail("file does not end with CR LF")
text = raw.decode("cp1252")
lines = text.split("\r\n")[:-1]
for i, l in enumerate(lines):
    if "\n" in l or "\r" in l:
        fail("bare line end in line %d" % (i + 1))

def ints(s, widths):
    out, pos = [], 0
    for w in widths:
        out.append(int(s[pos:pos + w]))
        pos += w
    return out

def e13(s):
    if len(s) != 13 or s[:1] != " ":
        fail("bad E13.5 field %r" % s)
    mant, exp = s.strip().split("E")
    if len(mant.split(".")[1]) != 5 or exp[0] not in "+-" or len(exp) != 3:
        fail("bad E13.5 field %r" % s)
    return float(s)

i = 0
while i < len(lines):
    if lines[i] != "    -1":
        fail("dataset does not start with -1 at line %d: %r" % (i + 1, lines[i]))
    num = int(lines[i + 1])
    if len(lines[i + 1]) != 6:
        fail("dataset number not I6")
    j = i + 2
    body = []
    while lines[j] != "    -1":
        body.append(lines[j])
        j += 1
    i = j + 1
    if num == 151:
        if len(body) != 7:
            fail("151 has %d records" % len(body))
        print("151 %s | %s" % (body[2], body[5]))
    elif num == 164:
        code, unit, temp = int(body[0][0:10]), body[0][10:30].strip(), int(body[0][30:40])
        factors = body[1] + body[2]
        if len(body[1]) != 75 or len(body[2]) != 25:
            fail("164 factor records not 3D25.17 / 1D25.17")
        print("164 %d %s %d %s" % (code, unit, temp, factors.replace(" ", "")))
    elif num == 58:
        r = body
        if len(r[5]) != 80:
            fail("58 record 6 is %d columns" % len(r[5]))
        ftype, fid, vno, lcase = ints(r[5][:30], [5, 10, 5, 10])
        rname, rnode, rdir = r[5][31:41], int(r[5][41:51]), int(r[5][51:55])
        if r[5][30] != " " or r[5][55] != " ":
            fail("58 record 6 separators")
        kind, npts, even = ints(r[6][:30], [10, 10, 10])
        xmin, dx, zval = e13(r[6][30:43]), e13(r[6][43:56]), e13(r[6][56:69])
        if (ftype, fid, lcase, kind, even, xmin, zval) != (1, 1, 0, 2, 1, 0.0, 0.0):
            fail("58 fixed fields")
        for k, want in ((7, 17), (8, 1), (9, 1), (10, 0)):
            if int(r[k][:10]) != want or len(r[k]) < 26:
                fail("58 record %d" % (k + 1))
        ord_label, ord_unit = r[8][26:46].rstrip(), r[8][47:67].rstrip()
        if r[9] != r[8]:
            fail("58 records 9 and 10 differ")
        values = []
        for l in r[11:]:
            if len(l) % 13 != 0 or len(l) > 78:
                fail("58 data line of %d columns" % len(l))
            values += [e13(l[p:p + 13]) for p in range(0, len(l), 13)]
        if any(len(l) != 78 for l in r[11:-1]):
            fail("58 short data line before the last")
        if len(values) != npts:
            fail("58 has %d values, header says %d" % (len(values), npts))
        print("58 %s %s fn=%d name=%s node=%d dir=%d n=%d dx=%g ord=%s unit=%s values=%s" % (
            r[0], r[1], vno, rname.rstrip(), rnode, rdir, npts, dx, ord_label, ord_unit,
            ",".join("%g" % v for v in values)))
    else:
        fail("unknown dataset %d" % num)

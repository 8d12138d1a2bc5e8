#!/usr/bin/python3
"""Independent reader of a global header stream ("GLHEADER" / "Data.gh").

Layout (integers int32 little-endian, a text is int32 count + cp1252 bytes):
"Global_Header_V1.00" (19 bytes); 0x86 "Settin", Description, HeaderText,
byte AskAtStart, byte AskAtEnd, 0x87 "Settin"; 0x86 "ghObjs", int32 count,
per field a kind byte and its record, 0x87 "ghObjs".
Every record: 0x86 "DesObj", int32 version, Caption, 0x87 "DesObj"; then
1 input: "InpObj" version, Value; 2 selection: "SelObj" version, byte list
flag, Items text (each item + CR LF), int32 ItemIndex; 3 memo: "MemObj"
version, Value, int32 Lines; 5 file name: "FlnObj" version; 4 folder tree:
"DirObj" version, byte root flag [RootFolder], byte levels flag [int32 count,
per level Name, byte icon flag [int32 size, size bytes]]; 6, 7: nothing more.

Usage: gh_reader.py stream.bin out.txt -- writes one line per item.
"""
import struct
import sys

data = open(sys.argv[1], 'rb').read()
pos = 0
lines = []


def take(fmt):
    global pos
    v = struct.unpack_from('<' + fmt, data, pos)
    pos += struct.calcsize('<' + fmt)
    return v[0]


def text():
    global pos
    n = take('i')
    assert 0 <= n <= len(data) - pos, 'bad text length'
    s = data[pos:pos + n].decode('cp1252')
    pos += n
    return s


def marker(start, name):
    global pos
    want = (b'\x86' if start else b'\x87') + name.encode('ascii')
    assert data[pos:pos + 7] == want, 'expected %r at %d' % (want, pos)
    pos += 7


def section(name, body):
    marker(True, name)
    version = take('i')
    assert version == 1, 'version %d' % version
    r = body()
    marker(False, name)
    return r


def esc(s):
    return s.replace('\r', '\\r').replace('\n', '\\n')


assert data[:19] == b'Global_Header_V1.00'
pos = 19
marker(True, 'Settin')
desc = text()
header = text()
start = take('B')
end = take('B')
marker(False, 'Settin')
lines.append('settings|%s|%s|%d|%d' % (esc(desc), esc(header), start, end))
marker(True, 'ghObjs')
count = take('i')
for _ in range(count):
    kind = take('B')
    caption = section('DesObj', text)
    extra = ''
    if kind == 1:
        extra = esc(section('InpObj', text))
    elif kind == 2:
        def sel():
            flag = take('B')
            items = text() if flag == 1 else ''
            return flag, items, take('i')
        flag, items, index = section('SelObj', sel)
        extra = '%d|%s|%d' % (flag, esc(items), index)
    elif kind == 3:
        value, nlines = section('MemObj', lambda: (text(), take('i')))
        extra = '%s|%d' % (esc(value), nlines)
    elif kind == 5:
        section('FlnObj', lambda: None)
    elif kind == 4:
        def dirobj():
            parts = []
            if take('B') == 1:
                parts.append('root=' + text())
            if take('B') == 1:
                for _ in range(take('i')):
                    name = text()
                    icon = ''
                    if take('B') == 1:
                        n = take('i')
                        global pos
                        blob = data[pos:pos + n]
                        pos += n
                        assert blob[:2] == b'BM', 'icon is no bitmap file'
                        icon = ':icon%d' % n
                    parts.append('level=' + name + icon)
            return ','.join(parts)
        extra = section('DirObj', dirobj)
    elif kind in (6, 7):
        pass
    else:
        raise SystemExit('bad kind %d' % kind)
    lines.append('%d|%s|%s' % (kind, esc(caption), extra))
marker(False, 'ghObjs')
assert pos == len(data), 'trailing bytes'
open(sys.argv[2], 'w', encoding='utf-8').write('\n'.join(lines) + '\n')

#!/usr/bin/python3
"""Independent reader of the file-naming block "FilNam" of a setup file.

Layout (little-endian): int32 7, byte 0x86, "FilNam"; int32 version; bytes
MultiFile, UseDate, UseTime, AutoInc; DateFormat, TimeFormat, StartName
(each int32 count + cp1252 characters); int32 7, byte 0x87, "FilNam".
The block may stand anywhere in the file; it is found by its start marker.

Usage: filnam_reader.py block.bin out.txt -- writes name=value lines.
"""
import struct
import sys

data = open(sys.argv[1], 'rb').read()
at = data.index(b'\x86FilNam')
assert struct.unpack_from('<i', data, at - 4)[0] == 7, 'start marker length'
pos = at + 7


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


out = [('Version', take('i'))]
for name in ('MultiFile', 'UseDate', 'UseTime', 'AutoInc'):
    out.append((name, take('B')))
for name in ('DateFormat', 'TimeFormat', 'StartName'):
    out.append((name, text()))
assert take('i') == 7, 'end marker length'
assert data[pos:pos + 7] == b'\x87FilNam', 'end marker'
open(sys.argv[2], 'w', encoding='utf-8').write(''.join('%s=%s\n' % kv for kv in out))

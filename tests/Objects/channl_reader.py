#!/usr/bin/python3
"""Independent reader of one channel record ("Channl", version 5).

Layout: 0x86 "Channl"; int32 version; byte Used; byte DataType; int32 Divider;
single Scale; single Offset; single FirstPointX; single SecondPointX;
double RangeDivisor; int32 Color; text Name; text Quantity; text Unit
(int32 length + Windows-1252 characters); single AbsMin; single AbsMax;
int32 chain kind; the chain record: int32 7, 0x86 "InpCha", int32 1, the module
block, int32 7, 0x87 "InpCha"; int32 FullScale; double RawZero; text Comment;
double DisplayLow; double DisplayHigh; 0x87 "Channl".

Usage: channl_reader.py record.bin out.txt  -- writes name=value lines.
"""
import struct
import sys

data = open(sys.argv[1], 'rb').read()
pos = data.index(b'\x86Channl') + 7
fields = []


def take(fmt):
    global pos
    vals = struct.unpack_from('<' + fmt, data, pos)
    pos += struct.calcsize('<' + fmt)
    return vals[0] if len(vals) == 1 else vals


def text():
    n = take('i')
    global pos
    s = data[pos:pos + n].decode('cp1252')
    pos += n
    return s


out = {}
out['Version'] = take('i')
out['Used'] = take('B')
out['DataType'] = take('B')
out['Divider'] = take('i')
out['Scale'] = take('f')
out['Offset'] = take('f')
out['FirstPointX'] = take('f')
out['SecondPointX'] = take('f')
out['RangeDivisor'] = take('d')
out['Color'] = take('i')
out['Name'] = text()
out['Quantity'] = text()
out['Unit'] = text()
out['AbsMin'] = take('f')
out['AbsMax'] = take('f')
out['ChainKind'] = take('i')
assert take('i') == 7
assert data[pos:pos + 7] == b'\x86InpCha'
pos += 7
out['ChainVersion'] = take('i')
end = data.index(b'\x07\x00\x00\x00\x87InpCha', pos)
# The module block opens with an int16 marker and its length-prefixed tag.
marker, taglen = struct.unpack_from('<hi', data, pos)
out['ModuleTag'] = data[pos + 6:pos + 6 + taglen].decode('latin-1')
pos = end + 11
out['FullScale'] = take('i')
out['RawZero'] = take('d')
out['Comment'] = text()
out['DisplayLow'] = take('d')
out['DisplayHigh'] = take('d')
assert data[pos:pos + 7] == b'\x87Channl', 'end marker expected'
pos += 7
out['Trailing'] = len(data) - pos

with open(sys.argv[2], 'w', encoding='utf-8') as f:
    for k, v in out.items():
        if isinstance(v, float):
            v = repr(v)
        f.write('%s=%s\n' % (k, v))

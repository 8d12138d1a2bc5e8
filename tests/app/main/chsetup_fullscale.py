#!/usr/bin/python3
"""Independent reader of a "CHSETUP" stream: the channel count of the
"ChannS" section and, of each "Channl" record, the full-scale count (the
int32 after the module chain's "InpCha" end marker, written as int32 7,
0x87 "InpCha").

Usage: chsetup_fullscale.py stream.bin out.txt"""
import struct
import sys

data = open(sys.argv[1], 'rb').read()
pos = data.index(b'\x86ChannS') + 7
(count,) = struct.unpack_from('<i', data, pos)
pos += 4
scales = []
for _ in range(count):
    start = data.index(b'\x86Channl', pos)
    end_chain = data.index(b'\x07\x00\x00\x00\x87InpCha', start) + 11
    (fs,) = struct.unpack_from('<i', data, end_chain)
    scales.append(fs)
    pos = data.index(b'\x87Channl', end_chain) + 7
assert data.index(b'\x87ChannS', pos) == pos, 'ChannS end marker expected after the last record'
with open(sys.argv[2], 'w') as f:
    f.write('%d channels: %s\n' % (count, ' '.join(str(s) for s in scales)))

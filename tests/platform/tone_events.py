#!/usr/bin/python3
"""Reads the events written to a stand-in of an evdev device, from the
layout of the kernel's struct input_event on a 64-bit machine: the time
(int64 seconds, int64 microseconds), then uint16 type, uint16 code and
int32 value, little-endian; 24 bytes each.

usage: tone_events.py FILE
Prints one line "type code value" per event, then "apart MS", the time
from the first event to the last in milliseconds.
"""
import struct
import sys

EVENT = struct.Struct("<qqHHi")

with open(sys.argv[1], "rb") as f:
    data = f.read()
if len(data) % EVENT.size:
    sys.exit("%d bytes: no whole events" % len(data))
events = [EVENT.unpack_from(data, i) for i in range(0, len(data), EVENT.size)]
for sec, usec, kind, code, value in events:
    print(kind, code, value)
if events:
    first, last = events[0], events[-1]
    print("apart %d" % (((last[0] - first[0]) * 1000000 + last[1] - first[1]) // 1000))

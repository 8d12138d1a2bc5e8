#!/usr/bin/python3
"""Reads a display-frame set block ("FRMS003" with its "DSco001" frame
records) from the layout description and prints it as JSON.

usage: frames_reader.py FILE
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scope_record_reader as sr  # noqa: E402


def text(r):
    n = r.i32()
    return r.take(n).decode("cp1252")


def read(data):
    r = sr.Reader(data)
    out = {"version": text(r), "kind": r.i32(), "menu_position": r.i32(), "kind_name": text(r)}
    n = r.i32()
    frames = []
    for _ in range(n):
        f = {"frame_kind": r.i32(), "caption": text(r), "record": text(r)}
        f["integral"] = r.u8()
        f["shown"] = r.i32()
        graphs = []
        for _ in range(4):
            g = sr.read(data[r.p:])
            r.p = len(data) - g["rest"]
            graphs.append({"version": g["version"], "channels": len(g["channels"]), "span": g["span"]})
        f["graphs"] = graphs
        frames.append(f)
    out["frames"] = frames
    out["current"] = r.i32()
    out["rest"] = len(data) - r.p
    return out


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as fh:
        print(json.dumps(read(fh.read()), sort_keys=True))

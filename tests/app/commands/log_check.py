#!/usr/bin/python3
"""Reads a value log with Python's csv module (tab-separated, CRLF lines)
and checks that every line has as many fields as the header; prints the
header fields and the number of value lines.

usage: log_check.py LOG OUT
"""
import csv
import sys


def main():
    with open(sys.argv[1], newline="", encoding="cp1252") as f:
        raw = f.read()
    if raw and not raw.endswith("\r\n"):
        raise ValueError("the last line is not ended")
    rows = list(csv.reader(raw.split("\r\n")[:-1], delimiter="\t"))
    if not rows:
        raise ValueError("no header line")
    # Every field is followed by a tab: the last field of each row is empty.
    header = rows[0]
    if header and header[-1] != "":
        raise ValueError("header does not end with a tab")
    width = len(header)
    for i, row in enumerate(rows[1:], 2):
        if len(row) != width:
            raise ValueError("line %d has %d fields, the header %d" % (i, len(row), width))
        for v in row[:-1]:
            float(v.strip().replace(",", "."))
    with open(sys.argv[2], "w") as out:
        out.write("header=%s\n" % "|".join(header[:-1]))
        out.write("lines=%d\n" % (len(rows) - 1))
        for row in rows[1:]:
            out.write("row=%s\n" % "|".join(v.strip() for v in row[:-1]))


if __name__ == "__main__":
    main()

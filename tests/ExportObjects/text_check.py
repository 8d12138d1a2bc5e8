#!/usr/bin/python3
"""Reads a text export (mode "file": CR LF lines, folders separated by empty
lines) or a clipboard export (mode "clip": CR lines, a tab after every
cell) with the csv module and prints its structure:
  header <line>            the lines before the first folder
  folder <name> rows <n> fields <f1>|<f2>|...
  first <x>|<v1>|...       first and last row of the folder
  last <x>|<v1>|...
Fails when a row has another cell count than its field line or a cell is
no number (decimal point or comma)."""
import csv
import sys


def number(text):
    float(text.replace(",", "."))


def main():
    path, mode = sys.argv[1], sys.argv[2]
    raw = open(path, "rb").read()
    text = raw.decode("cp1252")
    eol = "\r\n" if mode == "file" else "\r"
    if mode == "clip" and "\n" in text:
        raise SystemExit("line feed in clipboard text")
    if not text.endswith(eol):
        raise SystemExit("text does not end with a line end")
    lines = text[:-len(eol)].split(eol)
    if mode == "file" and any("\r" in l or "\n" in l for l in lines):
        raise SystemExit("stray line break")
    i = 0
    # Header: up to and including the first empty line.
    while lines[i] != "":
        print("header " + lines[i])
        i += 1
    i += 1
    while i < len(lines):
        if mode == "file":
            if lines[i] != "":
                raise SystemExit("no empty line before folder at %d" % i)
            i += 1
            name = lines[i]
        else:
            if not lines[i].endswith("\t"):
                raise SystemExit("folder line without tab at %d" % i)
            name = lines[i][:-1]
        i += 1
        rows = list(csv.reader(lines[i:], delimiter="\t", quoting=csv.QUOTE_NONE))
        fields = rows[0]
        if mode == "clip":
            if fields[-1] != "":
                raise SystemExit("field line without final tab")
            fields = fields[:-1]
        n = 0
        first = last = None
        for row in rows[1:]:
            if mode == "file" and row == []:
                break
            if mode == "clip":
                if len(row) == 2 and row[1] == "" or row[-1] != "":
                    break
                row = row[:-1]
            if len(row) != len(fields):
                raise SystemExit("row %d of %s has %d cells for %d fields" % (n, name, len(row), len(fields)))
            for cell in row:
                number(cell)
            first = first or row
            last = row
            n += 1
        print("folder %s rows %d fields %s" % (name, n, "|".join(fields)))
        if n:
            print("first " + "|".join(first))
            print("last " + "|".join(last))
        i += 1 + n
        if mode == "file":
            if lines[i:i + 2] != ["", ""]:
                raise SystemExit("folder %s not ended by two empty lines" % name)
            i += 2


main()

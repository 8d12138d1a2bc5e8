#!/usr/bin/python3
"""Reads an Excel 97 workbook with xlrd and compares it with the text export
of the same record (CR LF lines, folders separated by empty lines):
every folder of the text is the sheet of its name and, when it is longer
than a sheet, the sheets name-1, name-2 ...; each of those sheets holds the
folder's field line in row 1 and the next rows of the folder from row 2
on, every value a number equal to the text's number.
  xls_check.py <book> <text> [max data rows per sheet]
Prints
  sheets <name>|<name>...      in workbook order
  info <cell>|<cell>...        each row of the sheet DataInfo, if any
  first <sheet>|<cell>...      row 1 of each sheet
  folder <name> rows <n> sheets <k>
Fails on the first difference."""
import sys

import xlrd


def text_folders(path):
    lines = open(path, "rb").read().decode("cp1252").split("\r\n")
    i = 0
    while lines[i] != "":
        i += 1
    folders = []
    i += 1
    while i + 2 < len(lines) and lines[i] == "":
        name, fields = lines[i + 1], lines[i + 2].split("\t")
        i += 3
        rows = []
        while lines[i] != "":
            rows.append(lines[i].split("\t"))
            i += 1
        folders.append((name, fields, rows))
        i += 2
    return folders


def number(text):
    return float(text.replace(",", "."))


def row_cells(sheet, r):
    cells = sheet.row(r)
    while cells and cells[-1].ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
        cells = cells[:-1]
    return cells


def main():
    book = xlrd.open_workbook(sys.argv[1])
    per_sheet = int(sys.argv[3]) if len(sys.argv) > 3 else 65534
    names = book.sheet_names()
    print("sheets " + "|".join(names))
    for s in book.sheets():
        print("first " + "|".join([s.name] + [str(c.value) for c in row_cells(s, 0)] if s.nrows else [s.name]))
    if "DataInfo" in names:
        info = book.sheet_by_name("DataInfo")
        for r in range(info.nrows):
            print("info " + "|".join(str(c.value) for c in row_cells(info, r)))
    for name, fields, rows in text_folders(sys.argv[2]):
        done, k = 0, 0
        while True:
            sheet_name = name if k == 0 else "%s-%d" % (name, k)
            if sheet_name not in names:
                raise SystemExit("no sheet %s" % sheet_name)
            sheet = book.sheet_by_name(sheet_name)
            head = [c.value for c in row_cells(sheet, 0)]
            if head != fields:
                raise SystemExit("%s row 1 is %r, not %r" % (sheet_name, head, fields))
            part = rows[done:done + per_sheet]
            if sheet.nrows != 1 + len(part):
                raise SystemExit("%s has %d rows for %d" % (sheet_name, sheet.nrows, 1 + len(part)))
            for r, want in enumerate(part, start=1):
                got = row_cells(sheet, r)
                if len(got) != len(want):
                    raise SystemExit("%s row %d has %d cells for %d" % (sheet_name, r + 1, len(got), len(want)))
                for c, (cell, text) in enumerate(zip(got, want)):
                    if cell.ctype != xlrd.XL_CELL_NUMBER or cell.value != number(text):
                        raise SystemExit("%s row %d cell %d is %r, not %s" % (sheet_name, r + 1, c + 1,
                                                                             cell.value, text))
            done += len(part)
            k += 1
            if done >= len(rows):
                break
        print("folder %s rows %d sheets %d" % (name, len(rows), k))


main()

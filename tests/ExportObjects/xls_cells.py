#!/usr/bin/python3
"""Prints every non-empty cell of one sheet of an Excel 97 workbook, read
with xlrd: "<row> <column> number <repr of the float>" or
"<row> <column> text <the text>", rows and columns counted from 1.
  xls_cells.py <book> <sheet>"""
import sys

import xlrd


def main():
    sheet = xlrd.open_workbook(sys.argv[1]).sheet_by_name(sys.argv[2])
    for r in range(sheet.nrows):
        for c in range(sheet.ncols):
            cell = sheet.cell(r, c)
            if cell.ctype == xlrd.XL_CELL_NUMBER:
                print(r + 1, c + 1, "number", repr(cell.value))
            elif cell.ctype == xlrd.XL_CELL_TEXT:
                print(r + 1, c + 1, "text", cell.value)


if __name__ == "__main__":
    main()

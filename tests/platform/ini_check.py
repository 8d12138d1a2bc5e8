#!/usr/bin/python3
"""Independent reader for the ini files the tests write: lists every
section, key and value as configparser sees them, one tab-separated line
each, in file order, UTF-8 encoded."""
import configparser
import sys


def main():
    src, out = sys.argv[1], sys.argv[2]
    cp = configparser.ConfigParser(interpolation=None, strict=False,
                                   comment_prefixes=(';',), delimiters=('=',))
    cp.optionxform = str  # keep the key spelling
    with open(src, encoding='cp1252', newline='') as f:
        text = f.read()
    # Private-profile files know no continuation lines: an indented line is
    # an ordinary line, so drop the indentation configparser would join.
    cp.read_string('\n'.join(line.lstrip() for line in text.splitlines()))
    with open(out, 'w', encoding='utf-8', newline='\n') as f:
        for section in cp.sections():
            for key, value in cp.items(section, raw=True):
                f.write(f'{section}\t{key}\t{value}\n')


if __name__ == '__main__':
    main()

#!/usr/bin/python3
"""Independent reader for the tuner tests.

dump INI OUT   - every section and key as configparser reads them, as JSON
                 {section (lower case): {key (lower case): value}}; exits 2
                 when a section appears twice under any spelling or a key
                 twice in one section (the tuner must update in place).
kept ORIG NEW OUT - the lines of ORIG that NEW no longer holds in the same
                 order, as JSON [{"line", "section", "key"}], section and key
                 empty for lines that are not key lines.
"""
import configparser
import json
import sys


def read_text(path):
    with open(path, encoding='cp1252', newline='') as f:
        return f.read()


def dump(src, out):
    cp = configparser.ConfigParser(interpolation=None, strict=True,
                                   comment_prefixes=(';',), delimiters=('=',),
                                   empty_lines_in_values=False)
    text = read_text(src)
    # Private-profile files know no continuation lines.
    try:
        cp.read_string('\n'.join(line.lstrip() for line in text.splitlines()))
    except configparser.Error as e:
        print(e, file=sys.stderr)
        sys.exit(2)
    result = {}
    for section in cp.sections():
        low = section.lower()
        if low in result:
            print('section twice: ' + section, file=sys.stderr)
            sys.exit(2)
        result[low] = {k: v for k, v in cp.items(section, raw=True)}
    with open(out, 'w', encoding='utf-8') as f:
        json.dump(result, f)


def kept(orig, new, out):
    old_lines = read_text(orig).splitlines()
    new_lines = read_text(new).splitlines()
    missing = []
    j = 0
    section = ''
    for line in old_lines:
        s = line.strip()
        key = ''
        if s.startswith('[') and ']' in s:
            section = s[1:s.rindex(']')].strip()
        elif '=' in s and not s.startswith(';'):
            key = s.split('=', 1)[0].strip()
        try:
            j = new_lines.index(line, j) + 1
        except ValueError:
            missing.append({'line': line, 'section': section if key else '', 'key': key})
    with open(out, 'w', encoding='utf-8') as f:
        json.dump(missing, f)


if __name__ == '__main__':
    if sys.argv[1] == 'dump':
        dump(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == 'kept':
        kept(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        sys.exit(1)

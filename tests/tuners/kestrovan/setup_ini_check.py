#!/usr/bin/python3
"""Independent reader of the tuner's Setup.ini.

usage: setup_ini_check.py NEW_FILE OUT_JSON [OLD_FILE]

Writes to OUT_JSON {"values": {section: {key: value}}} read with configparser
(section and key names lower-cased, the file taken as Windows-1252), and,
when OLD_FILE is given, "kept": whether every line of OLD_FILE that is not a
key the tuner writes is still in NEW_FILE, byte for byte and in order (line
ends included), with no other line added; "old_rest"/"new_rest" show them.
"""
import configparser
import json
import sys

TUNER_KEYS = {
    "general": ["DaqType", "StopCode", "MemReloadSize", "Remember store filename",
                "SetupSampleRate", "StopOnClose", "UseMarlowinSetup"],
    "memmanager": ["DBSize", "IBSize", "RBSize"],
    "demo features": ["Database storing"],
    "spectrum": ["BoardID%d" % n for n in range(8)]
    + ["MakeLog", "TryM2iCompMode", "M2iEnabled", "DirectStreamSize"],
    "export": ["Text export since", "Text export use seconds"],
    "rs485": ["RmxSleep", "ForgetRMX", "UseRmxNames", "UseAlternateDaqFilters"]
    + ["AAFRange%d" % n for n in range(5)]
    + ["AAFRangeCode", "VYRPAdvanced", "UseVYRP10VOut", "UseAD10VforVYRP"],
    "national instruments": ["Board0ID", "Board0Conn"],
}
WRITTEN = {(s, k.lower()) for s, keys in TUNER_KEYS.items() for k in keys}


def values(path):
    cp = configparser.ConfigParser(interpolation=None, strict=False,
                                   delimiters=("=",), comment_prefixes=(";",))
    with open(path, encoding="cp1252") as f:
        cp.read_file(f)
    out = {}
    for sec in cp.sections():
        d = out.setdefault(sec.strip().lower(), {})
        for key, val in cp.items(sec):
            d.setdefault(key.strip().lower(), val)
    return out


def rest(path):
    """The lines of the file that are not keys the tuner writes."""
    with open(path, "rb") as f:
        lines = f.read().splitlines(keepends=True)
    section = None
    kept = []
    for raw in lines:
        text = raw.decode("cp1252").strip()
        if text.startswith("[") and "]" in text:
            section = text[1:text.rindex("]")].strip().lower()
        elif "=" in text and not text.startswith(";"):
            key = text.split("=", 1)[0].strip().lower()
            if (section, key) in WRITTEN:
                continue
        kept.append(raw.decode("cp1252"))
    return kept


def main():
    new, out = sys.argv[1], sys.argv[2]
    result = {"values": values(new)}
    if len(sys.argv) > 3:
        old_rest, new_rest = rest(sys.argv[3]), rest(new)
        result["kept"] = old_rest == new_rest
        result["old_rest"] = old_rest
        result["new_rest"] = new_rest
    with open(out, "w") as f:
        json.dump(result, f)


if __name__ == "__main__":
    main()

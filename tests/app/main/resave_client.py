#!/usr/bin/python3
"""A fresh Kestrovan started with "/S SETUP" saves its setup again into that
file (remote SETU SAVE, never answered; REC? after it waits for it).

usage: resave_client.py KESTROVAN SETUP SCRATCH
"""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "remote"))
sys.path.insert(0, os.path.join(here, "..", "e2e"))
from kestrovan_run import Program  # noqa: E402
from scope_client import Client, OK, fail  # noqa: E402

with Program(sys.argv[1], ["/S", sys.argv[2]], folder=sys.argv[3]) as p:
    c = Client(p.port)
    c.send(b"SETU", b"SAVE")
    code, data = c.cmd(b"REC?")
    if code != OK:
        fail("REC? after SETU SAVE: %r" % code)
    c.close()
print("ok")

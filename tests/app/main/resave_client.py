#!/usr/bin/python3
"""A fresh Kestrovan started with "/S SETUP" saves its setup again into that
file (remote SETU SAVE, never answered; REC? after it waits for it).

usage: resave_client.py KESTROVAN SETUP
"""
import os
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "remote"))
sys.path.insert(0, os.path.join(here, "..", "e2e"))
from kestrovan_run import Program  # noqa: E402
from scope_client import Client, OK, fail  # noqa: E402

with Program(sys.argv[1], ["/S", sys.argv[2]]) as p:
    c = Client(p.port)
    # The server listens from the window's creation on; the start-up setup
    # is loaded once the window shows.
    end = time.time() + 30
    while c.cmd(b"GSET")[1] != sys.argv[2].encode("cp1252"):
        if time.time() > end:
            fail("the start-up setup was not loaded\n" + p.output())
        time.sleep(0.1)
    c.send(b"SETU", b"SAVE")
    c.send(b"REC?")
    r = c.reply(timeout=30)
    if r is None or r[0] != OK:
        fail("REC? after SETU SAVE: %r\n%s" % (r, p.output()))
    c.close()
print("ok")

#!/usr/bin/python3
"""The real program with UseMarlowinSetup=1 under a real X server: the
sibling product cannot run on this platform, so one warning box comes before
the main window, and once it is confirmed the program runs in its own mode
(caption, remote control, no sibling settings file, no error logged) and,
with "record", records as usual over remote control.

usage: e2e_sibling.py KESTROVAN start|record"""
import os
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "remote"))
from e2e_support import Program, XServer, check, command, free_port, wait_for, window_name, windows  # noqa: E402

NOTE = "Kestrovan: sibling mode is off: the sibling product is not available on this platform"


def start(prog, x):
    port = free_port()
    with open(os.path.join(prog.folder, "Setup.ini"), "w", encoding="cp1252", newline="") as f:
        f.write("[General]\r\nUseMarlowinSetup=1\r\n")
    p = prog.start("/M", "/P", str(port))
    box = wait_for(lambda: windows(x.display, "^Warning$"), 30)
    check(len(box) == 1, "not one warning box: %r\n%s" % (box, prog.output(p)))
    check(not windows(x.display, "^Kestrovan"), "the main window came before the warning was confirmed")
    check(NOTE in prog.output(p), "the warning is not the sibling's:\n" + prog.output(p))
    time.sleep(0.3)
    subprocess.run(["xdotool", "key", "Return"], env=dict(os.environ, DISPLAY=x.display), check=True)
    wins = wait_for(lambda: windows(x.display, "^Kestrovan"), 30)
    check(wins, "no main window after the warning:\n" + prog.output(p))
    check(window_name(x.display, wins[0]) == "Kestrovan", "caption: " + window_name(x.display, wins[0]))
    log = wait_for(lambda: "remote control listens" in prog.output(p) and prog.output(p), 20)
    check(log, "remote control does not listen:\n" + prog.output(p))
    check(log.count("sibling mode is off") == 1, "the warning was said more than once:\n" + log)
    check("driver No A/D hardware" in log, "the simulated card is not the driver:\n" + log)
    code, data = command(port, b"TEST")
    check(code == b"OK\x00\x00" and data.startswith(b"Kestrovan "), "TEST answered %r %r" % (code, data))
    time.sleep(0.5)
    check(not windows(x.display, "^Warning$"), "a second warning box")
    check(not os.path.exists(os.path.join(prog.folder, "Setup6.ini")), "the sibling's settings file was written")
    check(not os.path.exists(os.path.join(prog.folder, "ErrorLog.txt")), "an error was logged")
    return p, port


def record(prog, x):
    import remote_e2e
    import scope_client as sc

    p, port = start(prog, x)
    data = os.path.join(prog.folder, "Data")
    c = sc.Client(port)
    sc.expect(c.cmd(b"MEAS"), (sc.OK, b""), "MEAS")
    code, path = c.cmd(sc.REC, b"Sibling1.KVd", timeout=60)
    sc.expect((code, path), (sc.OK, (data + "/Sibling1.KVd").encode("cp1252")), "REC reply")
    sc.poll_until_done(c, timeout=120)
    sc.expect(c.cmd(b"MSQT"), (sc.OK, b""), "MSQT")
    c.close()
    remote_e2e.wait_idle(port)
    remote_e2e.data_file_ok(path.decode("cp1252"))
    check(not os.path.exists(os.path.join(prog.folder, "ErrorLog.txt")), "an error was logged")
    return p, port


def main():
    x = XServer()
    prog = Program(sys.argv[1], x)
    try:
        p, _ = globals()[sys.argv[2]](prog, x)
        check(p.poll() is None, "the program ended:\n" + prog.output(p))
    finally:
        prog.cleanup()
        x.stop()
    print("ok")


if __name__ == "__main__":
    main()

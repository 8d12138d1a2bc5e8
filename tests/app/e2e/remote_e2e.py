#!/usr/bin/python3
"""Remote control of the real program under Xvfb, driven by the client that
is written from the frame layout (tests/app/remote/scope_client.py).

usage: remote_e2e.py KESTROVAN SCENARIO
  negative    FILE outside the data folder and before MEAS
  garbage     broken and split frames beside a served client
  session     a whole recording: MEAS .. REC .. RECF .. FILE/SIZE/SEND .. MSQT
  disconnect  a client that leaves during its recording
  leavers     32 clients send SETU LOAD and leave: one load dialog, places,
              threads and sockets back while it is open ([General]
              RemoteIdleTimeout=2)
"""
import os
import struct
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "remote"))
sys.path.insert(0, os.path.join(here, "..", "..", "Objects"))
import multistream_reader as msr  # noqa: E402
import scope_client as sc  # noqa: E402
import e2e_support as e2e  # noqa: E402
from kestrovan_run import Program  # noqa: E402


def data_file_ok(path):
    """The recorded file as an independent reader sees it: a closed
    container "Kestrovan_002" with the header streams and raw data."""
    with open(path, "rb") as f:
        head = f.read(170)
        if head[:25] != msr.MAGIC:
            sc.fail("not a container: " + path)
        (dlen,) = struct.unpack_from("<i", head, 25)
        if head[29:29 + dlen] != b"Kestrovan_002":
            sc.fail("description %r" % head[29:29 + dlen])
        if head[125] != 0:
            sc.fail("the data file is still open")
        index = msr.stream_data(f, msr.parse_entry(head[126:170]))
        (count,) = struct.unpack_from("<i", index, 0)
        streams = {}
        for i in range(count):
            e = msr.parse_entry(index[4 + 44 * i:48 + 44 * i])
            streams[e["name"]] = msr.stream_data(f, e)
    for name in ("CHSETUP", "TRIGGER", "D_SCOPE", "GLHEADER"):
        if name not in streams:
            sc.fail("stream %s missing (%s)" % (name, sorted(streams)))
    if not any(n.startswith("DB") and len(d) > 0 for n, d in streams.items()):
        sc.fail("no raw data in %s" % sorted(streams))


def wait_idle(port, timeout=120):
    c = sc.Client(port)
    end = time.time() + timeout
    while time.time() < end:
        if c.cmd(b"REC?") == (sc.OK, b"N"):
            c.close()
            return
        time.sleep(0.05)
    sc.fail("the recording did not end")


def negative(p):
    data = p.data_folder()
    os.makedirs(os.path.join(data, "sub"), exist_ok=True)
    with open(os.path.join(data, "inside.txt"), "w") as f:
        f.write("inside")
    with open(os.path.join(p.folder, "outside.KVd"), "w") as f:
        f.write("outside")
    os.symlink("/etc/passwd", os.path.join(data, "out.KVd"))
    os.symlink("inside.txt", os.path.join(data, "inlink.KVd"))
    with open(os.path.join(data, "big.KVd"), "wb") as f:
        f.truncate(5 << 30)
    sc.negative(p.port, data)


def garbage(p):
    sc.garbage(p.port, p.data_folder())


def session(p):
    path = sc.program(p.port, p.data_folder())
    data_file_ok(path)


def disconnect(p):
    c = sc.Client(p.port)
    sc.expect(c.cmd(b"MEAS"), (sc.OK, b""), "MEAS")
    code, path = c.cmd(sc.REC, b"left.KVd", timeout=60)
    sc.expect(code, sc.OK, "REC")
    c.close()
    wait_idle(p.port)
    data_file_ok(path.decode("cp1252"))
    # Nothing stuck: a new client measures and records again.
    sc.program(p.port, p.data_folder())


def own_threads(pid):
    """The program's own threads (the connection threads among them), which
    carry its name; Qt names its threads (an open file dialog's
    "QFileInfoGather" one, the pool's "Thread (pooled)")."""
    with open("/proc/%d/comm" % pid) as f:
        name = f.read()
    n = 0
    for t in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, t)) as f:
                n += f.read() == name
        except OSError:
            pass
    return n


def sockets(pid):
    n = 0
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            n += os.readlink("/proc/%d/fd/%s" % (pid, fd)).startswith("socket:")
        except OSError:
            pass
    return n


def leavers(p):
    pid = p.proc.pid
    c = sc.Client(p.port)
    sc.expect(c.cmd(b"TEST")[0], sc.OK, "TEST")
    c.close()
    time.sleep(1.5)
    threads, socks = own_threads(pid), sockets(pid)
    for _ in range(32):
        k = sc.Client(p.port)
        k.send(b"SETU", b"LOAD")
        k.close()
    title = "^Load settings file name$"
    if not e2e.wait_for(lambda: e2e.windows(p.x.display, title), 20):
        sc.fail("no load dialog opened")
    # While the dialog waits for the bench, the program's threads and sockets
    # come back (the idle time is 2 s), and then a new client is served.
    # Before that the leavers may still hold the 32 places on a loaded
    # machine, and the 33rd connection's box would stand over the dialog.
    if not e2e.wait_for(lambda: own_threads(pid) <= threads and sockets(pid) <= socks, 30, 0.2):
        names = sorted(open("/proc/%d/task/%s/comm" % (pid, t)).read().strip() for t in os.listdir("/proc/%d/task" % pid))
        sc.fail("threads %d (%d before), sockets %d (%d before): %s"
                % (own_threads(pid), threads, sockets(pid), socks, ", ".join(names)))
    end = time.time() + 20
    answered = False
    while not answered and time.time() < end:
        try:
            k = sc.Client(p.port)
            k.send(b"TEST")
            r = k.reply(2)
            answered = r is not None and r[0] == sc.OK
            k.close()
        except OSError:
            time.sleep(0.1)
    if not answered:
        sc.fail("a new client was not served while the dialog was open")
    shown = e2e.windows(p.x.display, title)
    if len(shown) != 1:
        sc.fail("%d load dialogs open" % len(shown))
    # The bench cancels the dialog; the program goes on. Without a window
    # manager the dialog takes the keyboard only once it has the focus,
    # which a loaded machine gives it late: focus it and press again until
    # it goes.
    env = dict(os.environ, DISPLAY=p.x.display)

    def escape():
        try:
            subprocess.run(["xdotool", "windowfocus", "--sync", shown[0]], env=env, stderr=subprocess.DEVNULL,
                           timeout=5)
        except subprocess.TimeoutExpired:
            pass
        subprocess.run(["xdotool", "key", "--window", shown[0], "Escape"], env=env, stderr=subprocess.DEVNULL)
        return e2e.wait_for(lambda: not e2e.windows(p.x.display, title), 1)
    if not e2e.wait_for(escape, 20, 0):
        sc.fail("the load dialog did not close")
    log = os.path.join(p.folder, "ErrorLog.txt")
    refused = open(log, encoding="cp1252").read().count("A setup dialog of remote control is open") \
        if os.path.exists(log) else 0
    # A SETU whose peer's idle time ran out before its turn came is withdrawn
    # unrun, so a loaded machine logs fewer than the 31 refusals.
    if not 1 <= refused <= 31:
        sc.fail("%d refusals logged, 1 to 31 expected" % refused)


if __name__ == "__main__":
    scenario = sys.argv[2]
    with Program(sys.argv[1], ini="[General]\r\nRemoteIdleTimeout=2\r\n" if scenario == "leavers" else "") as prog:
        globals()[scenario](prog)
        if prog.proc.poll() is not None:
            sc.fail("the program ended: " + prog.output())
        c = sc.Client(prog.port)
        if c.cmd(b"TEST")[0] != sc.OK:
            sc.fail("the program no longer answers")
        c.close()
    print("ok")

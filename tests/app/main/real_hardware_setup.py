#!/usr/bin/python3
"""Drives the hardware setup dialog of the real Kestrovan program on an X
display (run under xvfb-run): mouse clicks with xdotool at the dialog's
laid-out places, Setup.ini read back with configparser, the live-data
server asked over a socket, a live-data server of our own for the network
client. The program opens the dialog itself at start, since its settings
name a hardware type without a driver.

usage: real_hardware_setup.py KESTROVAN SIMHW_DIR SCRATCH_DIR SCENARIO
scenarios: nolib_spectrum_cancel, ok_writes_keys, server_and_speed
"""
import configparser
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

# The frame codec of the live-data tests, written from the frame layout.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "DaqObjects"))
import livedata_client  # noqa: E402

# Places in the dialog at 96 dpi (designed at 120 dpi: x 0.8).
TYPE_PANELS = {"none": (40, 38), "ni": (112, 38), "spectrum": (184, 38), "client": (256, 38)}
SERVER_PANEL = (479, 38)
OK, CANCEL = (382, 356), (465, 356)
SERVER_EDIT, CONNECT, TEST = (144, 148), (112, 176), (48, 299)
LISTED_KEYS = {
    "General/DaqType", "General/NoOfTestChannels", "Spectrum/Trig50Ohm", "Spectrum/Channels50Ohm",
    "Spectrum/DiffInput", "Spectrum/TrigOut", "RS485/UseVyrp", "RS485/UseRmx", "RS485/UseAlgodue",
    "TCP/IP transfer/ClientHost", "TCP/IP transfer/FullControl", "TCP/IP transfer/AutoConnect",
}


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def read_frame(sock, timeout=10.0):
    sock.settimeout(timeout)
    return livedata_client.read_frame(sock)


def ask_ts(port):
    """The "TS" record of the live-data server on port: (version, card, channels)."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(livedata_client.frame(b"TS"))
        reply = read_frame(s)
    if not reply or reply[0] != b"TS" or len(reply[1]) != 521:
        fail("no TS record from the server: %r" % (reply,))
    data = reply[1]
    (flags,) = struct.unpack_from("<i", data, 0)
    (channels,) = struct.unpack_from("<i", data, 517)
    return flags, livedata_client.short_string(data, 4), livedata_client.short_string(data, 260), channels


def ini_keys(path):
    cp = configparser.ConfigParser(interpolation=None, strict=False, delimiters=("=",))
    cp.optionxform = str
    with open(path, encoding="cp1252") as f:
        cp.read_string(f.read())
    return {f"{s}/{k}": v for s in cp.sections() for k, v in cp.items(s, raw=True)}


class LiveServer(threading.Thread):
    """A live-data server as another instance would be: answers TS and SE."""

    def __init__(self):
        super().__init__(daemon=True)
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(5)
        self.port = self.sock.getsockname()[1]
        self.ts = 0
        self.se = 0

    def run(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self.serve, args=(conn,), daemon=True).start()

    def serve(self, conn):
        with conn:
            while True:
                try:
                    req = read_frame(conn, timeout=30)
                except OSError:
                    return
                if not req:
                    return
                if req[0] == b"TS":
                    self.ts += 1
                    name = b"Remote card"
                    rec = struct.pack("<i", 15) + bytes([9]) + b"6.5.2 b02" + bytes(246)
                    rec += bytes([len(name)]) + name + bytes(255 - len(name)) + b"0" + struct.pack("<i", 16)
                    conn.sendall(livedata_client.frame(b"TS", rec))
                elif req[0] == b"SE":
                    self.se += 1
                    conn.sendall(livedata_client.frame(b"SE", bytes(10240)))
                else:
                    conn.sendall(livedata_client.frame(b"UC"))


class Program:
    def __init__(self, exe, simhw, scratch, name, ini, libs):
        self.folder = os.path.join(scratch, "%s-%d" % (name, os.getpid()))
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        self.exe = os.path.join(self.folder, "Kestrovan")
        try:
            os.link(exe, self.exe)
        except OSError:
            shutil.copy2(exe, self.exe)
        self.ini = os.path.join(self.folder, "Setup.ini")
        with open(self.ini, "w", newline="\r\n") as f:
            f.write(ini)
        libdir = os.path.join(self.folder, "libs")
        os.makedirs(libdir)
        for lib in libs:
            for f in os.listdir(simhw):
                if f.startswith("lib" + lib + ".so"):
                    os.symlink(os.path.join(simhw, f), os.path.join(libdir, f))
        env = dict(os.environ)
        env.pop("QT_QPA_PLATFORM", None)
        env.update(KV_LIBRARY_PATH=libdir, KV_SIMSPCM_CARDS="1",
                   KV_COM1=os.path.join(self.folder, "no-such-port"), LC_ALL="C")
        self.err = open(os.path.join(self.folder, "stderr.txt"), "w")
        self.proc = subprocess.Popen([self.exe, "/M", "/P", str(free_port())], cwd=self.folder, env=env,
                                     stdout=subprocess.DEVNULL, stderr=self.err)
        self.dialog = None

    def alive(self):
        return self.proc.poll() is None

    def find(self, name, timeout=20.0):
        end = time.time() + timeout
        while time.time() < end:
            if not self.alive():
                fail("the program ended (%s)" % self.proc.returncode)
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], capture_output=True, text=True)
            ids = r.stdout.split()
            if ids:
                return ids[-1]
            time.sleep(0.1)
        fail("no window " + name)

    def open_dialog(self):
        self.dialog = self.find("^Hardware setup$")
        geo = subprocess.run(["xdotool", "getwindowgeometry", self.dialog], capture_output=True, text=True).stdout
        pos = geo.split("Position:")[1].split()[0].split(",")
        self.origin = (int(pos[0]), int(pos[1]))
        time.sleep(0.5)

    def click(self, at, settle=0.6):
        x, y = self.origin[0] + at[0], self.origin[1] + at[1]
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], check=True)
        time.sleep(settle)
        if not self.alive():
            fail("the program ended after a click (%s)" % self.proc.returncode)

    def type(self, text):
        subprocess.run(["xdotool", "key", "ctrl+a"], check=True)
        subprocess.run(["xdotool", "type", "--delay", "20", text], check=True)
        time.sleep(0.3)

    def dialog_open(self):
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Hardware setup$"],
                           capture_output=True, text=True)
        return bool(r.stdout.split())

    def shot(self, name):
        png = os.path.join(self.folder, name + ".png")
        subprocess.run("xwd -root -silent | convert xwd:- '%s'" % png, shell=True)

    def answer_boxes(self, title="^Error$"):
        """The bus's "Unable to open" box and the like: answered with Enter.
        True when one was there."""
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title], capture_output=True, text=True)
        for w in r.stdout.split():
            self.shot("box")
            subprocess.run(["xdotool", "windowfocus", "--sync", w], capture_output=True)
            subprocess.run(["xdotool", "key", "Return"], capture_output=True)
        return bool(r.stdout.split())

    def stop(self):
        if self.alive():
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.err.close()
        with open(os.path.join(self.folder, "stderr.txt")) as f:
            err = f.read()
        if "AddressSanitizer" in err or "runtime error:" in err:
            print(err)
            fail("the address checker reported")
        self.passed = True
        return err

    def clean(self):
        """A passed run leaves nothing behind unless KV_KEEP_REAL is set."""
        if getattr(self, "passed", False) and not os.environ.get("KV_KEEP_REAL"):
            shutil.rmtree(self.folder, ignore_errors=True)


BASE_INI = ("[General]\nDaqType=1\n[Demo features]\nTCP/IP transfer=1\n"
            "[TCP/IP transfer]\nServerPort=%d\nClientPort=%d\nClientHost=127.0.0.1\nStartServer=%d\n")


def nolib_spectrum_cancel(exe, simhw, scratch):
    # The NI board library is not there; the M2i stand-in holds one card.
    port = free_port()
    p = Program(exe, simhw, scratch, "nolib", BASE_INI % (port, port, 1), ["spcm_win32"])
    try:
        p.open_dialog()
        before = open(p.ini, "rb").read()
        p.click(TYPE_PANELS["ni"])
        p.shot("ni_without_library")
        p.click(TYPE_PANELS["spectrum"], settle=1.0)
        p.shot("spectrum")
        p.click(CANCEL, settle=1.0)
        if p.dialog_open():
            fail("Cancel did not close the dialog")
        # The driver the dialog made stays; the server started at first
        # activation tells its card.
        end = time.time() + 40   # a loaded machine starts the program slowly
        while True:
            p.answer_boxes()
            try:
                flags, version, card, channels = ask_ts(port)
                break
            except OSError:
                if time.time() > end:
                    fail("the live-data server did not start after Cancel")
                time.sleep(0.3)
        if card != "M2i.3026" or channels != 4:
            fail("the server reports card %r with %d channels" % (card, channels))
        if open(p.ini, "rb").read() != before:
            fail("Cancel changed Setup.ini")
        time.sleep(1.0)
        p.shot("after_cancel")
    finally:
        p.stop()
    p.clean()
    # Starting on NI without its library (no card library at all): the
    # dialog of the start opens; Spectrum and OK keep Spectrum, in Setup.ini
    # and as the driver, which found no card; no box says more.
    p = Program(exe, simhw, scratch, "nolib_ni", (BASE_INI % (port, port, 1)).replace("DaqType=1", "DaqType=2"), [])
    told = False
    try:
        p.open_dialog()
        p.click(TYPE_PANELS["spectrum"], settle=1.0)
        p.shot("spectrum_without_library")
        p.click(OK, settle=1.0)
        if p.dialog_open():
            fail("OK did not close the dialog")
        keys = ini_keys(p.ini)
        if keys.get("General/DaqType") != "6":
            fail("OK on Spectrum without its library wrote DaqType %r" % keys.get("General/DaqType"))
        end = time.time() + 40   # a loaded machine starts the program slowly
        while True:
            p.answer_boxes()
            told = p.answer_boxes("^Hardware not found$") or told
            try:
                flags, version, card, channels = ask_ts(port)
                break
            except OSError:
                if time.time() > end:
                    fail("the live-data server did not start without the card libraries")
                time.sleep(0.3)
        if card != "":
            fail("the server reports card %r for Spectrum without a card" % card)
        if told:
            fail("a box said more than the dialog did")
        p.shot("after_ok")
    finally:
        p.stop()
    p.clean()
    print("ok: no library, Spectrum, Cancel; Spectrum without its library stays chosen")


def ok_writes_keys(exe, simhw, scratch):
    port = free_port()
    p = Program(exe, simhw, scratch, "okkeys", BASE_INI % (port, port, 0), ["spcm_win32"])
    try:
        p.open_dialog()
        before = ini_keys(p.ini)
        p.click(TYPE_PANELS["none"])
        p.click(OK, settle=1.0)
        if p.dialog_open():
            fail("OK did not close the dialog")
        after = ini_keys(p.ini)
        changed = {k for k in after if before.get(k) != after[k]} | {k + " (gone)" for k in before if k not in after}
        if changed != LISTED_KEYS:
            fail("OK wrote %s, expected %s" % (sorted(changed), sorted(LISTED_KEYS)))
        if after["General/DaqType"] != "0" or after["General/NoOfTestChannels"] != "1":
            fail("OK wrote %r" % after)
        if after["TCP/IP transfer/AutoConnect"] != "0":
            fail("AutoConnect without a connection")
    finally:
        p.stop()
    p.clean()
    print("ok: OK writes exactly its keys")


def server_and_speed(exe, simhw, scratch):
    other = LiveServer()
    other.start()
    port = free_port()
    p = Program(exe, simhw, scratch, "server", BASE_INI % (port, other.port, 0), [])
    try:
        p.open_dialog()
        p.click(SERVER_PANEL, settle=1.0)
        flags, version, card, channels = ask_ts(port)
        if flags != 15 or channels != -1 or card != "Unknown":
            fail("TS of the program's server: %r" % ((flags, version, card, channels),))
        if ini_keys(p.ini).get("TCP/IP transfer/StartServer") != "1":
            fail("StartServer not written")
        p.click(TYPE_PANELS["client"])
        p.click(SERVER_EDIT, settle=0.3)
        p.type("127.0.0.1")
        p.click(CONNECT, settle=1.5)
        if other.ts < 2:
            fail("the client did not ask the server (%d TS)" % other.ts)
        p.click(TEST, settle=0.5)
        time.sleep(6.0)
        if other.se < 1:
            fail("the speed test sent no SE request")
        p.shot("speed")
        p.click(SERVER_PANEL, settle=1.0)
        try:
            ask_ts(port)
            fail("the server still answers after the toggle")
        except OSError:
            pass
        p.click(CANCEL)
    finally:
        p.stop()
    p.clean()
    print("ok: server toggle, connection, speed test (%d SE replies)" % other.se)


def main():
    exe, simhw, scratch = (os.path.abspath(a) for a in sys.argv[1:4])
    scenario = sys.argv[4]
    if not shutil.which("xdotool") or not os.environ.get("DISPLAY"):
        print("needs xdotool and an X display (xvfb-run)")
        sys.exit(1)
    {"nolib_spectrum_cancel": nolib_spectrum_cancel, "ok_writes_keys": ok_writes_keys,
     "server_and_speed": server_and_speed}[scenario](exe, simhw, scratch)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Runs the real Kestrovan program for an end-to-end test: a copy of the
executable in a scratch program folder of its own, under Xvfb (xvfb-run -a),
with "/M" (other tests may run the program too) and a free remote-control
port above 1024; the whole process group is ended afterwards.
"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Program:
    def __init__(self, executable, args=(), folder=None, setup_ini=None):
        self.folder = folder or tempfile.mkdtemp(prefix="kv_e2e_")
        self.own_folder = folder is None
        os.makedirs(self.folder, exist_ok=True)
        shutil.copy2(executable, os.path.join(self.folder, "Kestrovan"))
        if setup_ini is not None:
            with open(os.path.join(self.folder, "Setup.ini"), "w") as f:
                f.write(setup_ini)
        self.port = free_port()
        self.args = ["/M", "/P", str(self.port)] + list(args)
        self.proc = None

    def data_folder(self):
        return os.path.join(self.folder, "Data")

    def __enter__(self):
        self.log = open(os.path.join(self.folder, "run.txt"), "w")
        # A real X server, also where the test environment says offscreen;
        # the module bus on a pseudo-terminal of its own, where no module
        # answers (a machine without a serial port would stop the start at
        # the port's error box).
        self.pty_master, slave = os.openpty()
        env = dict(os.environ, QT_QPA_PLATFORM="xcb", KV_COM1=os.ttyname(slave))
        os.close(slave)
        self.proc = subprocess.Popen(["xvfb-run", "-a", "./Kestrovan"] + self.args, cwd=self.folder, env=env,
                                     stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        end = time.time() + 60
        while time.time() < end:
            if self.proc.poll() is not None:
                raise RuntimeError("the program ended: " + self.output())
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return self
            except OSError:
                time.sleep(0.2)
        raise RuntimeError("the program did not listen: " + self.output())

    def output(self):
        self.log.flush()
        with open(os.path.join(self.folder, "run.txt")) as f:
            return f.read()

    def stop(self):
        """SIGTERM to the program's group (the program closes as from its
        window), then SIGKILL for whatever is left."""
        if self.proc and self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGTERM)
                self.proc.wait(timeout=20)
            except (subprocess.TimeoutExpired, ProcessLookupError):
                pass
        if self.proc:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.log.close()
        os.close(self.pty_master)

    def __exit__(self, *exc):
        self.stop()
        if self.own_folder and not exc[0]:
            shutil.rmtree(self.folder, ignore_errors=True)
        return False

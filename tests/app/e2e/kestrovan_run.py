#!/usr/bin/python3
"""The real program for one remote-control test: the shared end-to-end
setting (an X server of its own, a scratch program folder, a pty as bus
port), started with "/M" (other tests may run the program too) and a free
remote-control port above 1024, and waited for until it listens."""
import os
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_support as e2e  # noqa: E402


class Program:
    def __init__(self, executable, args=(), ini=""):
        """ini: the text of a Setup.ini to start with (none when empty)."""
        self.x = e2e.XServer()
        self.p = e2e.Program(executable, self.x)
        self.folder = self.p.folder
        if ini:
            with open(os.path.join(self.folder, "Setup.ini"), "w", encoding="cp1252", newline="") as f:
                f.write(ini)
        self.port = e2e.free_port()
        self.args = ["/M", "/P", str(self.port)] + list(args)
        self.proc = None

    def data_folder(self):
        return os.path.join(self.folder, "Data")

    def output(self):
        return e2e.Program.output(self.proc)

    def __enter__(self):
        self.proc = self.p.start(*self.args)
        end = time.time() + 60
        while time.time() < end:
            if self.proc.poll() is not None:
                self.__exit__(None, None, None)
                raise RuntimeError("the program ended: " + self.output())
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return self
            except OSError:
                time.sleep(0.2)
        out = self.output()
        self.__exit__(None, None, None)
        raise RuntimeError("the program did not listen: " + out)

    def __exit__(self, *exc):
        # Closing as from the window (SIGTERM), then whatever is left.
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(20)
            except Exception:
                pass
        self.p.cleanup()
        self.x.stop()
        return False

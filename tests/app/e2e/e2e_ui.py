"""Driving the real program's window as a user does, for the end-to-end
tests: controls are found by caption through the accessibility bus (a D-Bus
session of the test's own, the program started with Qt's accessibility
on), and pressed with real mouse clicks and keys through the X server
(xdotool). Closing the window goes the window manager's way (a
WM_DELETE_WINDOW message)."""
import ctypes
import os
import shutil
import subprocess
import tempfile
import time

from e2e_support import Program, wait_for, x11_library, x_event_type


def _desktop(pyatspi):
    """The accessibility registry's desktop, or None while it does not answer."""
    try:
        d = pyatspi.Registry.getDesktop(0)
        d.childCount
        return d
    except Exception:
        return None


class Bus:
    """A D-Bus session bus of the test's own; the accessibility bus starts
    on it when first asked for."""

    def __init__(self):
        # A runtime folder of its own: the accessibility bus keeps its
        # socket there, apart from other tests' buses.
        self.runtime = tempfile.mkdtemp(prefix='kv_bus_', dir=os.getcwd())
        os.chmod(self.runtime, 0o700)
        os.environ['XDG_RUNTIME_DIR'] = self.runtime
        self.proc = subprocess.Popen(['dbus-daemon', '--session', '--nofork', '--print-address=1'],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.address = self.proc.stdout.readline().decode().strip()
        if not self.address:
            raise RuntimeError('dbus-daemon did not start')
        os.environ['DBUS_SESSION_BUS_ADDRESS'] = self.address
        # The accessibility bus and its registry start now, before the
        # program looks for them (a busy machine takes a while).
        import pyatspi
        wait_for(lambda: _desktop(pyatspi) is not None, 60, 0.5)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)
        shutil.rmtree(self.runtime, ignore_errors=True)


def program(executable, xserver, bus):
    """A Program whose window shows itself on the accessibility bus."""
    prog = Program(executable, xserver)
    prog.env['DBUS_SESSION_BUS_ADDRESS'] = bus.address
    prog.env['QT_LINUX_ACCESSIBILITY_ALWAYS_ON'] = '1'
    return prog


class Ui:
    def __init__(self, display, app_name='Kestrovan'):
        import pyatspi  # after the bus address is set
        self.at = pyatspi
        self.display = display
        self.env = dict(os.environ, DISPLAY=display)

        def find_app():
            desktop = _desktop(pyatspi)
            try:
                for i in range(desktop.childCount if desktop is not None else 0):
                    a = desktop.getChildAtIndex(i)
                    if a is not None and a.name == app_name:
                        return a
            except Exception:
                pass
            return None

        self.app = wait_for(find_app, 60, 0.5)
        if self.app is None:
            raise AssertionError('the program does not show on the accessibility bus')

    def _showing(self, acc):
        try:
            return acc.getState().contains(self.at.STATE_SHOWING)
        except Exception:
            return False

    def all(self, name=None, role=None, root=None):
        """The showing controls with that caption (and role), in tree order."""
        out = []
        stack = [root or self.app]
        while stack:
            acc = stack.pop()
            try:
                n = acc.childCount
            except Exception:
                continue
            kids = []
            for i in range(n):
                c = acc.getChildAtIndex(i)
                if c is None or not self._showing(c):
                    continue
                kids.append(c)
                if (name is None or c.name == name) and (role is None or c.getRoleName() == role):
                    out.append(c)
            stack.extend(reversed(kids))
        return out

    def find(self, name, role=None, seconds=10):
        got = wait_for(lambda: self.all(name, role), seconds)
        if not got:
            raise AssertionError('no control %r showing' % name)
        return got[0]

    def showing(self, name, role=None):
        return bool(self.all(name, role))

    def click(self, acc):
        e = acc.queryComponent().getExtents(self.at.DESKTOP_COORDS)
        subprocess.run(['xdotool', 'mousemove', str(e.x + e.width // 2), str(e.y + e.height // 2), 'click', '1'],
                       env=self.env, check=True)
        time.sleep(0.15)

    def press(self, name, role=None, seconds=10):
        self.click(self.find(name, role, seconds))

    def enabled(self, acc):
        return acc.getState().contains(self.at.STATE_ENABLED)

    def text(self, acc):
        try:
            return acc.queryText().getText(0, -1)
        except Exception:
            return acc.name

    def message_box(self, seconds=10):
        """The message box showing (a window of the program with an OK
        button), as (window, its texts); None when none comes."""
        def find():
            try:
                for i in range(self.app.childCount):
                    w = self.app.getChildAtIndex(i)
                    if w is not None and self._showing(w) and self.all('OK', 'push button', root=w):
                        return w
            except Exception:
                pass
            return None
        box = wait_for(find, seconds)
        if box is None:
            return None
        return box, [c.name for c in self.all(role='label', root=box) if c.name]

    def close_box(self, box):
        self.click(self.all('OK', 'push button', root=box)[0])
        wait_for(lambda: not self._showing(box), 5)

    def key(self, *keys):
        subprocess.run(['xdotool', 'key', *keys], env=self.env, check=True)
        time.sleep(0.15)

    def type_into(self, acc, text):
        """Clicks into an edit, replaces its text by typing, and leaves it."""
        self.click(acc)
        self.key('ctrl+a')
        subprocess.run(['xdotool', 'type', '--delay', '20', text], env=self.env, check=True)
        self.key('Tab')


def wm_close(display, window):
    """Asks the window to close, as a window manager's close button does."""
    x11 = x11_library()
    Event = x_event_type()

    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        raise RuntimeError('cannot open display ' + display)
    ev = Event()
    ev.xclient.type = 33  # ClientMessage
    ev.xclient.window = int(window)
    ev.xclient.message_type = x11.XInternAtom(dpy, b'WM_PROTOCOLS', 0)
    ev.xclient.format = 32
    ev.xclient.data[0] = x11.XInternAtom(dpy, b'WM_DELETE_WINDOW', 0)
    ev.xclient.data[1] = 0
    x11.XSendEvent(dpy, int(window), 0, 0, ctypes.byref(ev))
    x11.XFlush(dpy)
    x11.XCloseDisplay(dpy)

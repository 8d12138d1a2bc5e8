"""What the end-to-end tests share: a real X server of their own (Xvfb
picks a free display), a scratch program folder holding a hard link to the
real executable, a pseudo-terminal as the module bus port, and a client of
the remote-control frame written from its layout (STX, 4-byte code, int32
little-endian length, data, ETX)."""
import os
import pty
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time


class XServer:
    def __init__(self, screen='1280x900x24'):
        r, w = os.pipe()
        # -noreset: the server would reset whenever its last client leaves,
        # refusing for a moment the next program that starts.
        self.proc = subprocess.Popen(['Xvfb', '-displayfd', str(w), '-screen', '0', screen, '-nolisten', 'tcp',
                                      '-noreset'],
                                     pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        digits = b''
        deadline = time.time() + 15
        while not digits.endswith(b'\n') and time.time() < deadline:
            chunk = os.read(r, 16)
            if not chunk:
                break
            digits += chunk
        os.close(r)
        if not digits.strip():
            raise RuntimeError('Xvfb did not start')
        self.display = ':' + digits.decode().strip()

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


def tear_down(p=None, prog=None, bus=None, wm=None, x=None):
    """The end of every run, in the order that frees what each part holds:
    the program killed if it still runs, its folder removed, then the
    accessibility bus, the window manager and the X server."""
    if p is not None and p.poll() is None:
        p.kill()
    if prog is not None:
        prog.cleanup()
    for part in (bus, wm, x):
        if part is not None:
            part.stop()


class WindowManager:
    """A real window manager (openbox) on the test's X server: windows get
    frames, placement, focus and stacking as on a user's desktop."""

    def __init__(self, display):
        self.env = dict(os.environ, DISPLAY=display)
        self.proc = subprocess.Popen(['openbox', '--sm-disable'], env=self.env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        # Running once it has announced itself on the root window.
        if not wait_for(self.running, 20, 0.1):
            self.stop()
            raise RuntimeError('openbox did not start')

    def running(self):
        if self.proc.poll() is not None:
            return False
        r = subprocess.run(['xprop', '-root', '_NET_SUPPORTING_WM_CHECK'], env=self.env, capture_output=True,
                           text=True)
        return 'window id' in r.stdout

    def stacking(self):
        """The managed windows from the bottom of the stack to its top."""
        r = subprocess.run(['xprop', '-root', '_NET_CLIENT_LIST_STACKING'], env=self.env, capture_output=True,
                           text=True)
        return [int(w.strip(), 16) for w in r.stdout.split('#', 1)[-1].split(',') if w.strip().startswith('0x')]

    def frame(self, wid):
        """A window's outer rectangle on the screen, frame included: x, y, width, height."""
        info = subprocess.run(['xwininfo', '-id', str(wid)], env=self.env, capture_output=True, text=True).stdout
        g = {}
        for line in info.splitlines():
            k, _, v = line.strip().partition(':')
            g[k] = v.strip()
        x, y = int(g['Absolute upper-left X']), int(g['Absolute upper-left Y'])
        w, h = int(g['Width']), int(g['Height'])
        ext = subprocess.run(['xprop', '-id', str(wid), '_NET_FRAME_EXTENTS'], env=self.env, capture_output=True,
                             text=True).stdout
        left, right, top, bottom = ([int(v) for v in ext.split('=', 1)[1].split(',')] if '=' in ext
                                    else [0, 0, 0, 0])
        return x - left, y - top, w + left + right, h + top + bottom

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)


class Program:
    """One scratch program folder; start() runs the executable in it (under
    its own name, which the program's error boxes show)."""

    def __init__(self, executable, xserver, name='Kestrovan'):
        self.folder = tempfile.mkdtemp(prefix='kv_e2e_', dir=os.getcwd())
        self.exe = os.path.join(self.folder, name)
        try:
            os.link(executable, self.exe)
        except OSError:
            shutil.copy2(executable, self.exe)
        self.runtime = tempfile.mkdtemp(prefix='kv_rt_', dir=os.getcwd())
        os.chmod(self.runtime, 0o700)
        self.master, slave = pty.openpty()
        self.bus = os.ttyname(slave)
        self.slave = slave
        self.env = dict(os.environ, DISPLAY=xserver.display, XDG_RUNTIME_DIR=self.runtime, KV_COM1=self.bus,
                        XDG_DATA_HOME=os.path.join(self.folder, 'xdg'))
        self.env.pop('QT_QPA_PLATFORM', None)
        self.procs = []

    def start(self, *args, cwd=None):
        """cwd: the working folder (the program folder unless given)."""
        log = open(os.path.join(self.folder, 'stderr_%d.txt' % len(self.procs)), 'w+')
        p = subprocess.Popen([self.exe, *args], cwd=cwd or self.folder, env=self.env, stdout=log, stderr=log)
        p.log = log
        self.procs.append(p)
        return p

    @staticmethod
    def output(p):
        p.log.flush()
        p.log.seek(0)
        return p.log.read()

    def ini(self):
        import configparser
        cp = configparser.ConfigParser(interpolation=None, strict=False, comment_prefixes=(';',), delimiters=('=',))
        cp.optionxform = str
        with open(os.path.join(self.folder, 'Setup.ini'), encoding='cp1252') as f:
            cp.read_string(f.read())
        return cp

    def cleanup(self):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
                p.wait(10)
        os.close(self.master)
        os.close(self.slave)
        shutil.rmtree(self.folder, ignore_errors=True)
        shutil.rmtree(self.runtime, ignore_errors=True)


def free_port():
    s = socket.socket()
    s.bind(('127.0.0.1', 0))
    port = s.getsockname()[1]
    s.close()
    return port


def windows(display, name='^Kestrovan'):
    r = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', name], env=dict(os.environ, DISPLAY=display),
                       capture_output=True, text=True)
    return [w for w in r.stdout.split() if w]


def window_name(display, wid):
    r = subprocess.run(['xprop', '-id', wid, 'WM_NAME'], env=dict(os.environ, DISPLAY=display), capture_output=True,
                       text=True)
    return r.stdout.split('=', 1)[-1].strip().strip('"')


def wait_for(cond, seconds, step=0.1):
    deadline = time.time() + seconds
    while time.time() < deadline:
        v = cond()
        if v:
            return v
        time.sleep(step)
    return cond()


def frame(code, data=b''):
    return b'\x02' + code + struct.pack('<i', len(data)) + data + b'\x03'


def read_reply(s, buf=b''):
    """The first whole frame of the socket as (code, data, rest of buf)."""
    while True:
        p = buf.find(b'\x02')
        if p >= 0 and len(buf) >= p + 9:
            (n,) = struct.unpack_from('<i', buf, p + 5)
            if len(buf) >= p + 10 + n:
                if buf[p + 9 + n:p + 10 + n] != b'\x03':
                    raise AssertionError('no end byte')
                return buf[p + 1:p + 5], buf[p + 9:p + 9 + n], buf[p + 10 + n:]
        chunk = s.recv(4096)
        if not chunk:
            raise AssertionError('connection closed before the reply')
        buf += chunk


def command(port, code, data=b'', timeout=10):
    """One command of a test that only looks (REC?, TEST): its reply. A
    connection puts the window into remote mode, which folds the storing
    settings away and which only REM0 ends, so the look ends with REM0 and
    leaves the window as a user at the bench has it."""
    with socket.create_connection(('127.0.0.1', port), timeout=timeout) as s:
        s.sendall(frame(code, data) + frame(b'REM0'))
        got, answer, rest = read_reply(s)
        read_reply(s, rest)
        return got, answer


def check(cond, what):
    if not cond:
        raise AssertionError(what)


def x11_library():
    """Xlib through ctypes, with the calls the tests send and read window
    manager messages by."""
    import ctypes
    import ctypes.util
    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library('X11'))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XPending.argtypes = [ctypes.c_void_p]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x11


def x_event_type():
    """An XEvent as far as its client-message member."""
    import ctypes

    class ClientMessage(ctypes.Structure):
        _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                    ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                    ('format', ctypes.c_int), ('data', ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [('xclient', ClientMessage), ('pad', ctypes.c_long * 24)]
    return Event


class Answering:
    """A watchdog on the program's main thread: every half second it sends
    the window the window manager's ping (_NET_WM_PING), which the program
    answers from its event loop; a ping not answered within `limit` seconds
    fails the test (the program is killed at once, so nothing else in the
    test waits on it). More pings can be registered through `probe`: each
    is a function that raises when its own main-thread answer is late."""

    def __init__(self, display, window, proc, limit=2.0):
        import ctypes
        import ctypes.util
        import threading
        self.display, self.window, self.proc, self.limit = display, int(window), proc, limit
        self.failure = None
        self.pings = 0
        self.probes = []
        self._stop = threading.Event()
        x11 = x11_library()
        # A window that has gone (the program ended) must not end the test:
        # Xlib's own handler exits the process on any error.
        self._handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        x11.XSetErrorHandler.argtypes = [ctypes.c_void_p]
        x11.XSetErrorHandler(self._handler)
        self.x11, self.ctypes = x11, ctypes
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _fail(self, what):
        if self.failure is None:
            self.failure = what
            if self.proc.poll() is None:
                self.proc.kill()

    def _run(self):
        x11, ctypes = self.x11, self.ctypes
        Event = x_event_type()
        dpy = x11.XOpenDisplay(self.display.encode())
        if not dpy:
            self._fail('the watchdog cannot open display ' + self.display)
            return
        root = x11.XDefaultRootWindow(dpy)
        protocols = x11.XInternAtom(dpy, b'WM_PROTOCOLS', 0)
        ping = x11.XInternAtom(dpy, b'_NET_WM_PING', 0)
        # StructureNotifyMask: the answer comes as an event of the root window.
        x11.XSelectInput(dpy, root, 1 << 17)
        stamp = 1000
        try:
            while not self._stop.is_set() and self.proc.poll() is None:
                stamp += 1
                ev = Event()
                ev.xclient.type = 33   # ClientMessage
                ev.xclient.window = self.window
                ev.xclient.message_type = protocols
                ev.xclient.format = 32
                ev.xclient.data[0] = ping
                ev.xclient.data[1] = stamp
                ev.xclient.data[2] = self.window
                x11.XSendEvent(dpy, self.window, 0, 0, ctypes.byref(ev))
                x11.XFlush(dpy)
                sent = time.time()
                answered = False
                while not answered and time.time() - sent < self.limit and not self._stop.is_set():
                    while x11.XPending(dpy):
                        got = Event()
                        x11.XNextEvent(dpy, ctypes.byref(got))
                        if (got.xclient.type == 33 and got.xclient.message_type == protocols
                                and got.xclient.data[0] == ping and got.xclient.data[1] == stamp):
                            answered = True
                    if not answered:
                        time.sleep(0.01)
                if self._stop.is_set() or self.proc.poll() is not None:
                    break
                if not answered:
                    self._fail('the window did not answer within %.1f s (ping %d)' % (self.limit, self.pings + 1))
                    break
                self.pings += 1
                for probe in list(self.probes):
                    try:
                        probe()
                    except Exception as e:   # a probe's own failure text
                        self._fail(str(e))
                        break
                self._stop.wait(0.5)
        finally:
            x11.XCloseDisplay(dpy)

    def check(self):
        if self.failure:
            raise AssertionError('watchdog: ' + self.failure)

    def stop(self):
        self.end()
        self.check()

    def end(self):
        """Ends the pings without judging them: before the X server goes,
        whose loss would end this process inside Xlib, before the test's own
        failure is printed."""
        self._stop.set()
        self.thread.join(10)

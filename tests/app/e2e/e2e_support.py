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

    def start(self, *args):
        log = open(os.path.join(self.folder, 'stderr_%d.txt' % len(self.procs)), 'w+')
        p = subprocess.Popen([self.exe, *args], cwd=self.folder, env=self.env, stdout=log, stderr=log)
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


def command(port, code, data=b'', timeout=10):
    with socket.create_connection(('127.0.0.1', port), timeout=timeout) as s:
        s.sendall(frame(code, data))
        buf = b''
        while True:
            p = buf.find(b'\x02')
            if p >= 0 and len(buf) >= p + 9:
                (n,) = struct.unpack_from('<i', buf, p + 5)
                if len(buf) >= p + 10 + n:
                    if buf[p + 9 + n:p + 10 + n] != b'\x03':
                        raise AssertionError('no end byte')
                    return buf[p + 1:p + 5], buf[p + 9:p + 9 + n]
            chunk = s.recv(4096)
            if not chunk:
                raise AssertionError('connection closed before the reply')
            buf += chunk


def check(cond, what):
    if not cond:
        raise AssertionError(what)

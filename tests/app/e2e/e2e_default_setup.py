#!/usr/bin/python3
"""The real program as a user meets it: the default settings of a first
start, no settings file or port given, the module bus on this
machine's own serial device with nothing attached. A watchdog pings the
window all the time (the window manager's _NET_WM_PING, answered by the
program's event loop) and fails the test when the window does not answer
within 2 s; during the remote session a main-thread remote command (REC?)
is asked as well.

usage: e2e_default_setup.py KESTROVAN SCENARIO
  serial   COM1 as the default settings name it (/dev/ttyS0; a machine
           without it says so and takes the next real serial device), the
           remote port as the program chooses it (199): Measure, live
           preview, the channel setup form, Record, Analyse (Tab goes round
           the page's controls, the tool bar among them), a remote session
           (MEAS .. REC .. RECF .. FILE/SIZE/SEND .. MSQT), a multi-file
           setup saved through Alt+F, close; started again from another
           working folder: on the start page Tab reaches the tool bar, Alt+F
           and the recent entry load the setup onto the channel page with
           its tool bar and the data folder shown, and Record writes the
           next number into the data folder
  silent   COM1 a pseudo-terminal that takes every byte and never answers;
           the same road, remote port on the command line (/P), SIGTERM
  garbage  COM1 a pseudo-terminal that answers with noise (markers and
           carriage returns among it); the same, SIGTERM
"""
import glob
import os
import random
import signal
import subprocess
import socket
import sys
import termios
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'remote'))
import scope_client as sc  # noqa: E402
from e2e_record import Road, record_check  # noqa: E402
from e2e_support import Answering, XServer, check, command, frame, free_port, read_reply, tear_down, wait_for, window_name, windows  # noqa: E402
from e2e_ui import Bus, Ui, program, wm_close  # noqa: E402
import xshot  # noqa: E402

DEFAULT_REMOTE_PORT = 199


def serial_device():
    """The device COM1 of the default settings opens, or the next real
    serial device of this machine (said loudly)."""
    def usable(path):
        try:
            fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        except OSError:
            return False
        try:
            termios.tcgetattr(fd)
            return True
        except termios.error:
            return False
        finally:
            os.close(fd)

    if usable('/dev/ttyS0'):
        return '/dev/ttyS0'
    print('NOTE: this machine has no usable /dev/ttyS0 (COM1 of the default settings)', flush=True)
    for path in sorted(glob.glob('/dev/ttyS*')) + sorted(glob.glob('/dev/ttyUSB*')) + sorted(glob.glob('/dev/ttyACM*')):
        if usable(path):
            print('NOTE: the test takes %s instead, through [General] ComDevice' % path, flush=True)
            return path
    raise AssertionError('no real serial device on this machine: the default-setup test cannot run')


class Line(threading.Thread):
    """The far end of a pseudo-terminal bus: takes every byte; with noise,
    sends random bytes (markers and carriage returns among them) now and
    then, as a damaged line or a foreign device would."""

    def __init__(self, master, noise):
        super().__init__(daemon=True)
        self.master, self.noise = master, noise
        self.stop = threading.Event()
        self.received = 0

    def run(self):
        rnd = random.Random(29)
        alphabet = b'!?>\r\n0123456789ABCDEF#$\x02\x03\xff\x00 '
        while not self.stop.is_set():
            try:
                import select
                r, _, _ = select.select([self.master], [], [], 0.02)
                if r:
                    self.received += len(os.read(self.master, 4096))
                if self.noise:
                    os.write(self.master, bytes(rnd.choice(alphabet) for _ in range(rnd.randint(1, 40))))
            except OSError:
                return


def holds_open(pid, device):
    real = os.path.realpath(device)
    for fd in glob.glob('/proc/%d/fd/*' % pid):
        try:
            if os.path.realpath(os.readlink(fd)) == real:
                return True
        except OSError:
            pass
    return False


def live_traces(x, wid):
    """Within 2 s the display area shows traces (pixels of the channels'
    colours, not the black back, the grey grid or the white zero line) and
    they move between two window dumps."""
    import subprocess
    env = dict(os.environ, DISPLAY=x.display)

    def grab():
        return xshot.Shot(subprocess.run(['xwd', '-id', wid, '-silent'], env=env, check=True,
                                         capture_output=True).stdout)

    def coloured(shot):
        # The graph fills the window right of the settings column, below
        # the tool bars; its left part holds the scale labels.
        w, h = shot.width, shot.height
        n = 0
        pixels = []
        for y in range(int(h * 0.12), int(h * 0.9), 3):
            for x0 in range(int(w * 0.35), int(w * 0.95), 3):
                v = shot.rgb(x0, y)
                r, g, b = v >> 16, (v >> 8) & 255, v & 255
                if max(r, g, b) - min(r, g, b) > 60:
                    n += 1
                pixels.append(v)
        return n, pixels

    deadline = time.time() + 2
    last = None
    while True:
        shot = grab()
        n, pixels = coloured(shot)
        if n > 50 and last is not None and pixels != last:
            png_dir = os.environ.get('KV_PNG_DIR')
            if png_dir:
                shot.save_png(os.path.join(png_dir, 'e2e_default_preview.png'))
            return True
        if n > 50:
            last = pixels
        if time.time() > deadline:
            return False
        time.sleep(0.2)


def focused(ui):
    """The showing control that has the keyboard focus, or None."""
    for c in ui.all():
        try:
            if c.getState().contains(ui.at.STATE_FOCUSED):
                return c
        except Exception:
            pass
    return None


def tab_round(ui, limit=80):
    """Tab until a control has the focus a second time: each control on the
    way as (name, role), every one of them showing."""
    seen = []
    for _ in range(limit):
        ui.key('Tab')
        c = wait_for(lambda: focused(ui), 3)
        check(c is not None, 'Tab left the focus on no control that shows (after %r)' % [s[:2] for s in seen[-3:]])
        e = c.queryComponent().getExtents(ui.at.DESKTOP_COORDS)
        key = (c.name, c.getRoleName(), e.x, e.y)
        if key in seen:
            return [s[:2] for s in seen]
        seen.append(key)
    raise AssertionError('Tab never came round: %r' % [s[:2] for s in seen[:12]])


def remote_probe(port):
    def probe():
        s = socket.create_connection(('127.0.0.1', port), timeout=2)
        try:
            s.settimeout(2)
            # Ended by REM0, as every look of the tests is (e2e_support.command).
            s.sendall(frame(b'REC?') + frame(b'REM0'))
            _, _, rest = read_reply(s)
            read_reply(s, rest)
        except socket.timeout:
            raise AssertionError('REC? (a main-thread remote command) not answered within 2 s')
        finally:
            s.close()
    return probe


def main():
    exe, scenario = sys.argv[1], sys.argv[2]
    x = XServer()
    bus = Bus()
    prog = program(exe, x, bus)
    line = None
    p = None
    watchdog = None
    try:
        args = []
        if scenario == 'serial':
            device = serial_device()
            # Nothing replaces COM1: the program opens what its own settings name.
            del prog.env['KV_COM1']
            if device != '/dev/ttyS0':
                with open(os.path.join(prog.folder, 'Setup.ini'), 'w', encoding='cp1252', newline='\r\n') as f:
                    f.write('[General]\nComDevice=%s\n' % device)
            port = DEFAULT_REMOTE_PORT
        else:
            device = prog.bus
            line = Line(prog.master, scenario == 'garbage')
            line.start()
            port = free_port()
            args = ['/P', str(port)]
        p = prog.start(*args)
        wins = wait_for(lambda: windows(x.display), 20)
        check(wins, 'no window appeared:\n' + prog.output(p))
        wid = wins[0]
        watchdog = Answering(x.display, wid, p)
        out = wait_for(lambda: ('remote control' in prog.output(p) or 'cannot listen' in prog.output(p))
                       and prog.output(p), 10) or prog.output(p)
        if 'listens on port %d' % port not in out:
            raise AssertionError('THE REMOTE PORT %d WAS NOT TAKEN (running as uid %d); the program said:\n%s'
                                 % (port, os.geteuid(), out))
        if scenario == 'serial':
            # The defaults hold in memory: the start writes no settings file.
            check(device != '/dev/ttyS0' or not os.path.exists(os.path.join(prog.folder, 'Setup.ini')),
                  'the start made a Setup.ini')
            check(not os.environ.get('KV_COM1') and 'KV_COM1' not in prog.env, 'COM1 replaced')
        ui = Ui(x.display)
        road = Road(ui, x, wid, port, os.path.join(prog.folder, 'Data'))

        # Measure: the channel page, the module check running on the line.
        road.measure()
        check(wait_for(lambda: holds_open(p.pid, device), 5), 'the program does not hold %s open' % device)
        time.sleep(1)
        watchdog.check()

        # The live preview: traces move.
        ui.press('Preview', 'check box')
        check(live_traces(x, wid), 'no live traces within 2 s')
        watchdog.check()

        # The channel setup form of channel 0, opened and cancelled.
        ui.press('    Channels    ', 'check box')
        ui.find('Pre time', 'label')
        ui.click(ui.all('Setup', 'label')[0])
        dialog = wait_for(lambda: [w for w in (ui.app.getChildAtIndex(i) for i in range(ui.app.childCount))
                                   if w is not None and w.getRoleName() == 'dialog'
                                   and w.getState().contains(ui.at.STATE_SHOWING)], 10)
        check(dialog, 'the channel setup form did not open')
        time.sleep(1)
        watchdog.check()
        ui.press('Cancel', 'push button')
        check(wait_for(lambda: not ui.all(role='dialog'), 10), 'the channel setup form stays')
        watchdog.check()

        # Record a short record: Analyse with the file.
        road.times(100, 95)   # 1950 samples: 4.875 blocks
        road.record()
        road.analysed('Test.KVd')
        r = record_check(os.path.join(road.data, 'Test.KVd'), 100, 95)
        check(r.startswith('ok channels 8'), 'reader: ' + r)
        # The keyboard on Analyse -> Cursors: Tab goes round the tool bars,
        # the zoom field and the graphs, every stop showing.
        round_ = tab_round(ui)
        names = [n for n, _ in round_]
        check('     Measure     ' in names and 'File' in names and 'Cursors' in names,
              'Tab does not reach the tool bars: %r' % round_)
        check(len(round_) > 6, 'Tab goes round only %r' % round_)
        watchdog.check()
        ui.press('Analyse', 'check box')
        check(wait_for(lambda: ui.showing('Test.KVd'), 10), 'the browser does not list Test.KVd')
        watchdog.check()

        # A remote session, REC? answered all the while.
        watchdog.probes.append(remote_probe(port))
        path = sc.program(port, road.data)
        check(os.path.basename(path) == 'Remote1.KVd', 'recorded ' + path)
        watchdog.probes.clear()
        watchdog.check()

        # Back on the channel page (the bus busy again); a multi-file setup
        # saved from the keyboard (Alt+F, "Save Setup &As...").
        road.measure()
        time.sleep(1)
        watchdog.check()
        ui.press('Multi file', 'check box')
        ui.key('alt+f')
        ui.key('a')
        check(wait_for(lambda: ui.all('Save settings file name', 'dialog'), 10), 'Alt+F, A opened no save dialog')
        subprocess.run(['xdotool', 'type', '--delay', '20', 'Multi'], env=ui.env, check=True)
        ui.key('Return')
        setup = os.path.join(prog.folder, 'Setups', 'Multi.KVs')
        check(wait_for(lambda: os.path.exists(setup), 10), 'the setup was not saved as ' + setup)
        check(wait_for(lambda: window_name(x.display, wid) == 'Kestrovan - Setup: Multi.KVs', 5),
              'caption after the save: %r' % window_name(x.display, wid))
        watchdog.check()

        def close(p, watchdog, wid):
            if scenario == 'serial':
                wm_close(x.display, wid)
            else:
                p.send_signal(signal.SIGTERM)
            rc = p.wait(20)
            watchdog.stop()
            check(rc == 0, 'exit code %d:\n%s' % (rc, prog.output(p)))
        close(p, watchdog, wid)
        check(prog.ini().has_option('Position', 'WindowState'), 'the close wrote no settings')

        # Started again from another working folder, the data folder holding
        # DATA_0000..0002 already: the recent setup loaded on the start page.
        for n in range(3):
            with open(os.path.join(road.data, 'DATA_%04d.KVd' % n), 'wb') as f:
                f.write(b'x')
        elsewhere = os.path.join(prog.folder, 'elsewhere')
        os.mkdir(elsewhere)
        p = prog.start(*args, cwd=elsewhere)
        wins = wait_for(lambda: windows(x.display), 20)
        check(wins, 'no window at the second start:\n' + prog.output(p))
        wid = wins[0]
        watchdog = Answering(x.display, wid, p)
        check(wait_for(lambda: 'listens on port %d' % port in prog.output(p), 10), 'second start: ' + prog.output(p))
        ui = Ui(x.display)
        road = Road(ui, x, wid, port, road.data)
        check(ui.showing('Kestrovan', 'label'), 'the start page does not show')
        # (A click on the logo: without a window manager nothing else gives
        # the window the keyboard.)
        ui.press('Kestrovan', 'label')
        # Tab reaches the tool bar.
        round_ = tab_round(ui)
        check(sorted(n for n, _ in round_) == sorted(['     Measure     ', 'Record', 'Analyse', 'File', 'System', 'Help']),
              'Tab on the start page: %r' % round_)
        ui.key('alt+f')
        ui.key('1')
        check(wait_for(lambda: ui.showing('Pre time', 'label'), 10), 'the recent setup did not open the channel page')
        check(ui.showing('    Channels    ', 'check box') and ui.showing('Trigger', 'check box'),
              'the channel page shows without its tool bar')
        shown = [c.name for c in ui.all(role='label')]
        check(os.path.realpath(road.data) in [os.path.realpath(n) for n in shown if n.startswith('/')],
              'the folder label does not show the data folder %s: %r' % (road.data, shown[:8]))
        check(any(ui.text(e) == 'DATA_0003' for e in ui.all(role='text')), 'the next name is not DATA_0003')
        road.times(100, 95)
        road.record()
        road.analysed('DATA_0003.KVd')
        r = record_check(os.path.join(road.data, 'DATA_0003.KVd'), 100, 95)
        check(r.startswith('ok channels 8'), 'reader: ' + r)
        check(not [n for n in os.listdir(elsewhere) if n.lower().endswith('.kvd')],
              'a data file in the working folder: %r' % os.listdir(elsewhere))
        watchdog.check()
        close(p, watchdog, wid)
        if line:
            check(line.received > 0, 'nothing reached the line')
    except BaseException as e:
        if watchdog is not None and watchdog.failure:
            # The hang is the fault; what failed after it only followed.
            raise AssertionError('watchdog: %s\nthe program said:\n%s' % (watchdog.failure, prog.output(p))) from e
        raise
    finally:
        if watchdog is not None:
            watchdog.end()
        if line:
            line.stop.set()
        tear_down(p, prog, bus, x=x)
    print('ok')


if __name__ == '__main__':
    main()

#!/usr/bin/python3
"""Both tuners under a real X server of their own (a 1366x768 screen),
driven only by keys, as a user without a mouse would: an edit survives the
tuner's own error box and a switch to another window; numbers typed beyond
a spin field's range are written as its nearest limit; Ctrl+Tab and
Ctrl+Shift+Tab change MarlowinTuner's page; Return confirms; Escape leaves
the file byte for byte; MarlowinTuner's window fits the screen.
With KV_PNG_DIR set, pictures of the windows are written there.
usage: e2e_tuners.py KESTROVANTUNER MARLOWINTUNER"""
import configparser
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'app', 'e2e'))
import xshot  # noqa: E402
from e2e_support import Program, WindowManager, XServer, check, wait_for, windows  # noqa: E402

SCREEN = (1366, 768)
KESTROVAN_CAPTION = '^Kestrovan tuner utility V6.5.1$'
MARLOWIN_CAPTION = '^Marlowin tuner utility V6.6$'


def xdo(x, *args):
    return subprocess.run(['xdotool', *args], env=dict(os.environ, DISPLAY=x.display), capture_output=True,
                          text=True, timeout=20)


def keys(x, *names):
    xdo(x, 'key', '--delay', '40', *names)


def type_text(x, text):
    xdo(x, 'type', '--delay', '40', text)


def focus(x, wid):
    xdo(x, 'windowfocus', '--sync', wid)
    time.sleep(0.3)   # let the program take its activation before the next key


def geometry(x, wid):
    out = xdo(x, 'getwindowgeometry', '--shell', wid).stdout
    g = dict(line.split('=', 1) for line in out.split() if '=' in line)
    return int(g['X']), int(g['Y']), int(g['WIDTH']), int(g['HEIGHT'])


def png(x, name, wid):
    """A window as a PNG in KV_PNG_DIR, for review."""
    folder = os.environ.get('KV_PNG_DIR')
    if not folder or not shutil.which('xwd'):   # xwd: x11-apps, for review only
        return
    dump = subprocess.run(['xwd', '-silent', '-id', wid], env=dict(os.environ, DISPLAY=x.display),
                          capture_output=True).stdout
    try:
        xshot.Shot(dump).save_png(os.path.join(folder, name + '.png'))
    except ValueError as e:
        print('no picture of %s: %s' % (name, e), file=sys.stderr)


def read_ini(path):
    cp = configparser.ConfigParser(interpolation=None, strict=False, comment_prefixes=(';',), delimiters=('=',))
    cp.optionxform = str.lower
    with open(path, encoding='cp1252') as f:
        cp.read_string(f.read())
    return cp


class Tuner:
    """One tuner in a scratch folder of its own, its settings file beside it."""

    def __init__(self, x, exe, name, ini, caption):
        self.x = x
        self.prog = Program(exe, x, name=name)
        self.name = name
        self.ini = os.path.join(self.prog.folder, ini)
        self.caption = caption

    def start(self):
        self.proc = self.prog.start()
        wins = wait_for(lambda: windows(self.x.display, self.caption), 20)
        check(wins, '%s shows no window:\n%s' % (self.name, self.prog.output(self.proc)))
        self.wid = wins[0]
        focus(self.x, self.wid)

    def error_box(self):
        return windows(self.x.display, '^%s$' % self.name)

    def finished(self):
        rc = wait_for(lambda: self.proc.poll() is not None, 10)
        check(rc, '%s did not end' % self.name)
        check(self.proc.returncode == 0, '%s exit code %d:\n%s' % (self.name, self.proc.returncode,
                                                                  self.prog.output(self.proc)))

    def cleanup(self):
        self.prog.cleanup()


def other_window(x):
    """Another program's window, which the user switches to and back from."""
    p = subprocess.Popen(['xmessage', '-geometry', '+1100+650', 'other program'],
                         env=dict(os.environ, DISPLAY=x.display), stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    wins = wait_for(lambda: windows(x.display, '^xmessage$'), 10)
    check(wins, 'no other window')
    return p, wins[0]


def edit_survives(t, edit_keys, typed, section, key, shot):
    """With the settings file unwritable, Ok ends in the error box; after it,
    and after a switch to another window and back, the edit is still there:
    once the file can be written, Return writes the typed value."""
    os.mkdir(t.ini)   # a folder in the file's place fails every write, even for root
    t.start()
    keys(t.x, *edit_keys)
    keys(t.x, 'ctrl+a')
    type_text(t.x, typed)
    keys(t.x, 'Return')
    box = wait_for(t.error_box, 10)
    check(box, '%s: Ok on an unwritable file shows no error box' % t.name)
    png(t.x, shot + '_error_box', box[0])
    keys(t.x, 'Return')
    check(wait_for(lambda: not t.error_box(), 10), '%s: Return does not close the error box' % t.name)
    focus(t.x, t.wid)
    p, wid = other_window(t.x)
    focus(t.x, wid)
    focus(t.x, t.wid)
    p.kill()
    p.wait(10)
    focus(t.x, t.wid)
    # The file becomes writable while the tuner stays active (no activation
    # follows, so no load either).
    os.rmdir(t.ini)
    with open(t.ini, 'wb') as f:
        f.write(b'[Kept]\r\nLine=1\r\n')
    keys(t.x, 'Return')
    t.finished()
    ini = read_ini(t.ini)
    got = ini.get(section, key, fallback='<missing>')
    check(got == typed, '%s: the edit was lost: [%s] %s = %s, typed %s' % (t.name, section, key, got, typed))
    check(ini.get('Kept', 'Line', fallback='') == '1', '%s: Ok lost a line of the file' % t.name)


def typed_beyond_range(t, content, edit_keys, writes):
    """Numbers typed beyond a spin field's limits are written as the nearest limit."""
    with open(t.ini, 'wb') as f:
        f.write(content)
    t.start()
    keys(t.x, *edit_keys)
    keys(t.x, 'Return')
    t.finished()
    ini = read_ini(t.ini)
    for section, key, value in writes:
        got = ini.get(section, key, fallback='<missing>')
        check(got == value, '%s: [%s] %s = %s, expected %s' % (t.name, section, key, got, value))


def escape_keeps_file(t, edit_keys):
    """Edits, then Escape: the window closes and the file is byte for byte what it was."""
    before = (b'; the user\'s own notes\r\n[General]\r\nStopCode = keep me \r\nDaqType=0\r\n\r\n'
              b'[Memory]\r\nDBAISize=400000\r\n[Unknown]\r\nx=\xe9\r\n[ModulesGeneral]\nRmxSleep=7')
    with open(t.ini, 'wb') as f:
        f.write(before)
    t.start()
    keys(t.x, *edit_keys)
    type_text(t.x, '4242')
    keys(t.x, 'Escape')
    t.finished()
    with open(t.ini, 'rb') as f:
        check(f.read() == before, '%s: Escape changed the file' % t.name)


def kestrovan_fits_the_screen(exe):
    """Under a window manager KestrovanTuner opens whole on the screen, frame
    and all: at its own size on 1366x768 and 1600x1000, and, where its
    pages need more than the screen (everything twice as large), smaller,
    with its pages scrolling."""
    for screen, scale in (((1366, 768), '1'), ((1600, 1000), '1'), ((1600, 1000), '2')):
        x = XServer(screen='%dx%dx24' % screen)
        wm = None
        t = None
        try:
            wm = WindowManager(x.display)
            t = Tuner(x, exe, 'KestrovanTuner', 'Setup.ini', KESTROVAN_CAPTION)
            t.prog.env['QT_SCALE_FACTOR'] = scale
            t.start()
            fx, fy, fw, fh = wm.frame(t.wid)
            check(fx >= 0 and fy >= 0 and fx + fw <= screen[0] and fy + fh <= screen[1],
                  'KestrovanTuner (scale %s) does not fit %dx%d: its frame is %dx%d at %d,%d'
                  % ((scale,) + screen + (fw, fh, fx, fy)))
            png(x, 'kestrovan_tuner_%dx%d_scale%s' % (screen + (scale,)), t.wid)
            keys(x, 'Escape')
            t.finished()
        finally:
            if t:
                t.cleanup()
            if wm:
                wm.stop()
            x.stop()


def main():
    kestrovan, marlowin = sys.argv[1], sys.argv[2]
    kestrovan_fits_the_screen(kestrovan)
    x = XServer(screen='%dx%dx24' % SCREEN)
    tuners = []

    def kestrovan_tuner():
        t = Tuner(x, kestrovan, 'KestrovanTuner', 'Setup.ini', KESTROVAN_CAPTION)
        tuners.append(t)
        return t

    def marlowin_tuner():
        t = Tuner(x, marlowin, 'MarlowinTuner', 'Setup6.ini', MARLOWIN_CAPTION)
        tuners.append(t)
        return t
    try:
        # KestrovanTuner starts with the focus on its tab row; Tab walks the
        # page: "Set AD hardware ...", then the sample rate.
        edit_survives(kestrovan_tuner(), ['Tab', 'Tab'], '12345', 'General', 'SetupSampleRate', 'kestrovan')
        # Ctrl+Shift+Tab from the first page wraps to "Modules": the delay box,
        # then its 0..100 field.
        typed_beyond_range(kestrovan_tuner(), b'[RS485]\r\nRmxSleep=5\r\n',
                           ['ctrl+shift+Tab', 'Tab', 'Tab', 'ctrl+a', '2', '5', '0'],
                           [('RS485', 'RmxSleep', '100')])
        escape_keeps_file(kestrovan_tuner(), ['Tab', 'Tab', 'ctrl+a'])

        # MarlowinTuner: Ctrl+Tab to "Memory management", whose first field
        # is the direct buffer of the analog inputs.
        t = marlowin_tuner()
        edit_survives(t, ['ctrl+Tab', 'Tab'], '123456', 'Memory', 'DBAISize', 'marlowin')
        # Ctrl+Shift+Tab wraps to "NET": 999 into 2..60, then 1.
        typed_beyond_range(marlowin_tuner(), b'[NET]\r\nConnectTimeout=12\r\n',
                           ['ctrl+shift+Tab', 'Tab', 'ctrl+a', '9', '9', '9', 'Tab', 'ctrl+a', '1'],
                           [('NET', 'ConnectTimeout', '60'), ('NET', 'CommandTimeout', '2')])
        t = marlowin_tuner()
        escape_keeps_file(t, ['ctrl+Next', 'Tab', 'ctrl+a'])

        # The window fits the screen; its largest page is shown whole.
        t = marlowin_tuner()
        t.start()
        gx, gy, w, h = geometry(x, t.wid)
        check(gx >= 0 and gy >= 0 and gx + w <= SCREEN[0] and gy + h <= SCREEN[1],
              'MarlowinTuner does not fit %dx%d: %dx%d at %d,%d' % (SCREEN + (w, h, gx, gy)))
        for _ in range(5):
            keys(x, 'ctrl+Tab')
        png(x, 'marlowin_modules_page', t.wid)
        keys(x, 'Escape')
        t.finished()
    finally:
        for t in tuners:
            t.cleanup()
        x.stop()
    print('ok')


if __name__ == '__main__':
    main()

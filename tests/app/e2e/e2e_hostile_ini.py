#!/usr/bin/python3
"""The real program under a real X server, started on hostile settings
files: sizes no machine has, a value of a megabyte, a data folder that
holds no files, and a Setup.ini that is garbage, empty or UTF-16.  Each
start shows the window, answers remote control, says what was wrong once
in ErrorLog.txt, and stays below 500 MB resident (its peak).  The data
folder that holds no files (/proc) is taken as set, and a remote
recording into it fails at its start with the reason.  The module
bus's COM1 is a pseudo-terminal (KV_COM1); with --real-serial it is what
the defaults name, this machine's /dev/ttyS0 with nothing attached.
usage: e2e_hostile_ini.py KESTROVAN [--real-serial] [CASE...]"""
import os
import random
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'remote'))
import scope_client as sc  # noqa: E402
from e2e_support import Program, XServer, check, command, free_port, wait_for, windows

MB = 1 << 20
BASE = '[General]\r\nDaqType=0\r\n'


def default_text():
    return ('[General]\r\nDaqType=0\r\nComPort=1\r\nNoOfTestChannels=1\r\n[MemManager]\r\nDBSize=800000\r\n'
            'IBSize=50000\r\nRBSize=50000\r\n[Scope]\r\nSamplingTypeIndex=1\r\nHoldOff=100\r\n')


def garbage():
    r = random.Random(7)
    return bytes(r.randrange(256) for _ in range(64 * 1024))


# name: (Setup.ini bytes, text of the one report, how often it may appear)
CASES = {
    'sizes': ((BASE + '[MemManager]\r\nDBSize=2147483647\r\nIBSize=2147483647\r\nRBSize=2147483647\r\n').encode(),
              ['DBSize = 2147483647 asks for more memory', 'IBSize = 2147483647 asks for more memory',
               'RBSize = 2147483647 asks for more memory']),
    'long': ((BASE + 'DefaultExport=' + '9' * MB + '\r\nManual reader=' + 'r' * MB + '\r\nDataDir=' + 'd' * MB +
              '\r\n').encode(), ['[General] DefaultExport = "9999']),
    'proc': ((BASE + 'DataDir=/proc\r\n').encode(), []),
    'garbage': (garbage(), ['cannot be read as settings']),
    'empty': (b'', ['cannot be read as settings (it holds no settings)']),
    'utf16': (default_text().encode('utf-16'), ['cannot be read as settings (it is UTF-16 text']),
}


def status_kb(pid, key):
    with open('/proc/%d/status' % pid) as f:
        for line in f:
            if line.startswith(key + ':'):
                return int(line.split()[1])
    return -1


def run(exe, x, name, real_serial):
    ini, reports = CASES[name]
    prog = Program(exe, x)
    if real_serial:
        prog.env.pop('KV_COM1', None)
    try:
        with open(os.path.join(prog.folder, 'Setup.ini'), 'wb') as f:
            f.write(ini)
        port = free_port()
        p = prog.start('/P', str(port))
        wins = wait_for(lambda: windows(x.display), 30)
        check(wins, '%s: no window appeared:\n%s' % (name, prog.output(p)[-3000:]))
        listening = wait_for(lambda: 'remote control listens' in prog.output(p), 20)
        check(listening, '%s: remote control does not listen:\n%s' % (name, prog.output(p)[-3000:]))
        code, data = command(port, b'TEST')
        check(code == b'OK\x00\x00' and data.startswith(b'Kestrovan '), '%s: TEST answered %r %r' % (name, code, data))
        # Answered on the main thread, now and a while later: nothing hangs.
        for _ in range(3):
            code, data = command(port, b'REC?')
            check(code == b'OK\x00\x00' and data == b'N', '%s: REC? answered %r %r' % (name, code, data))
            time.sleep(0.5)
        if real_serial and os.path.exists('/dev/ttyS0'):
            held = wait_for(lambda: any(os.path.realpath(os.path.join('/proc/%d/fd' % p.pid, fd)) == '/dev/ttyS0'
                                        for fd in os.listdir('/proc/%d/fd' % p.pid)), 10)
            check(held, '%s: the module bus does not hold /dev/ttyS0' % name)
        peak = status_kb(p.pid, 'VmHWM')
        check(0 < peak < 500 * 1024, '%s: resident peak %d kB' % (name, peak))
        log_file = os.path.join(prog.folder, 'ErrorLog.txt')
        log = ''
        if os.path.exists(log_file):
            with open(log_file, 'rb') as f:
                log = f.read().decode('cp1252')
        check(len(log) < 64 * 1024, '%s: ErrorLog.txt holds %d bytes' % (name, len(log)))
        lines = log.splitlines()
        for text in reports:
            n = sum(text in line for line in lines)
            check(n == 1, '%s: %d reports with %r in:\n%s' % (name, n, text, log[:3000]))
        if name == 'proc':
            check(not [line for line in lines if 'DataDir' in line], 'proc: the start reported %r' % lines)
            c = sc.Client(port)
            check(c.cmd(b'MEAS') == (sc.OK, b''), 'proc: MEAS refused')
            code, why = c.cmd(sc.REC, b'x.KVd', timeout=60)
            check(code == sc.ERR and b'/proc/x.KVd' in why, 'proc: REC answered %r %r' % (code, why))
            check(c.cmd(b'REC?') == (sc.OK, b'N'), 'proc: a recording runs after the failed start')
            check(c.cmd(b'MSQT') == (sc.OK, b''), 'proc: MSQT refused')
            c.send(b'REM0')
            c.close()
        p.send_signal(signal.SIGTERM)
        rc = p.wait(20)
        check(rc == 0, '%s: exit code %d:\n%s' % (name, rc, prog.output(p)[-3000:]))
    finally:
        prog.cleanup()
    print('ok', name, 'peak %d kB' % peak, '(COM1 %s)' % ('the real device' if real_serial else 'a pty'))


def main():
    exe = sys.argv[1]
    args = sys.argv[2:]
    real_serial = '--real-serial' in args
    names = [a for a in args if a != '--real-serial'] or list(CASES)
    x = XServer()
    try:
        for name in names:
            run(exe, x, name, real_serial)
    finally:
        x.stop()
    print('ok')


if __name__ == '__main__':
    main()

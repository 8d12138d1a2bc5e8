#!/usr/bin/python3
"""The record road in the real program where naming and the disk get in the
way, driven as a user drives it:
- multi-file naming with auto-rearm gives consecutive files, each accepted
  by the independent reader (the rearm that follows them is aborted);
- a data folder that cannot be written: one clear error, no recording flag
  left, and Record works once the folder is writable again;
- a file-size limit hit while storing: the file is closed and readable up
  to its last stored block, and the program goes on.
usage: e2e_record_faults.py KESTROVAN"""
import os
import subprocess
import sys
import time

from e2e_record import Road, record_check
from e2e_support import XServer, check, free_port, wait_for, windows
from e2e_ui import Bus, Ui, program


class ReadOnly:
    """No one may write into the folder, root included."""

    def __init__(self, folder):
        self.folder = folder
        self.immutable = os.geteuid() == 0 and subprocess.run(['chattr', '+i', folder],
                                                              stderr=subprocess.DEVNULL).returncode == 0
        if not self.immutable:
            os.chmod(folder, 0o555)

    def undo(self):
        if self.immutable:
            subprocess.run(['chattr', '-i', self.folder], check=True)
        else:
            os.chmod(self.folder, 0o755)


def start(x, bus, exe):
    prog = program(exe, x, bus)
    port = free_port()
    p = prog.start('/P', str(port))
    wins = wait_for(lambda: windows(x.display), 20)
    check(wins, 'no window appeared:\n' + prog.output(p))
    wait_for(lambda: 'remote control listens' in prog.output(p), 10)
    ui = Ui(x.display)
    return prog, p, Road(ui, x, wins[0], port, os.path.join(prog.folder, 'Data'))


def error_lines(prog):
    try:
        with open(os.path.join(prog.folder, 'ErrorLog.txt'), encoding='cp1252') as f:
            return [line for line in f.read().splitlines() if line]
    except FileNotFoundError:
        return []


def main():
    x = XServer()
    bus = Bus()
    runs = []
    try:
        prog, p, road = start(x, bus, sys.argv[1])
        runs.append((prog, p))
        ui = road.ui

        # Multi-file naming with auto-rearm: DATA_0000, 0001, 0002 stored,
        # the fourth aborted.
        road.measure()
        road.times(100, 100)
        ui.press('Multi file', 'check box')
        ui.press('Auto rearm', 'check box')
        road.record()
        names = [os.path.join(road.data, 'DATA_%04d.KVd' % i) for i in range(4)]
        check(wait_for(lambda: os.path.exists(names[3]), 30), 'no fourth file: %r' % os.listdir(road.data))
        check(road.recording(), 'the flag is off during a rearmed recording')
        ui.press('Abort', 'push button')
        check(wait_for(lambda: not os.path.exists(names[3]), 5), 'the aborted fourth file stays')
        for n in names[:3]:
            r = record_check(n, 100, 100)
            check(r.startswith('ok channels 8 blocks 5'), '%s: %s' % (os.path.basename(n), r))
        check(wait_for(lambda: ui.showing('Pre time', 'label'), 5), 'not back on the channel page')
        ui.press('Auto rearm', 'check box')
        ui.press('Multi file', 'check box')

        # A data folder that cannot be written.
        ro = ReadOnly(road.data)
        try:
            before = len(error_lines(prog))
            road.record()
            check(wait_for(lambda: len(error_lines(prog)) > before, 10), 'the failed start was not reported')
            time.sleep(0.5)
            lines = error_lines(prog)[before:]
            check(len(lines) == 1, 'reported %d times: %r' % (len(lines), lines))
            check('Test.KVd' in lines[0], 'the error does not name the file: ' + lines[0])
            check(not road.recording(), 'the recording flag stays after a failed start')
            check(wait_for(lambda: ui.showing('Pre time', 'label'), 5), 'not back on the channel page')
            check(ui.enabled(ui.find('Record', 'push button')), 'Record stays off')
        finally:
            ro.undo()
        road.record()
        road.analysed('Test.KVd')
        check(record_check(os.path.join(road.data, 'Test.KVd'), 100, 100).startswith('ok'), 'the record after')

        # A file-size limit of 300 KiB met while the 500 KB record is stored.
        subprocess.run(['prlimit', '--pid', str(p.pid), '--fsize=307200:307200'], check=True)
        road.measure()
        road.times(100, 3000)
        before = len(error_lines(prog))
        road.record()
        ui.press('Ok', 'push button')   # the file exists: overwrite it
        check(wait_for(lambda: len(error_lines(prog)) > before, 15), 'the full file was not reported')
        check('File too large' in error_lines(prog)[-1] or 'too large' in error_lines(prog)[-1].lower(),
              'the report: ' + error_lines(prog)[-1])
        road.analysed('Test.KVd')
        r = record_check(os.path.join(road.data, 'Test.KVd'), 100, 3000, '--cut')
        check(r.startswith('ok channels 8'), 'the cut file: ' + r)
        blocks = int(r.split()[-1])
        check(0 < blocks < 31000 // 400, 'blocks stored: %d' % blocks)
        check(p.poll() is None, 'the program ended at the file-size limit')
    finally:
        for prog, p in runs:
            if p.poll() is None:
                p.kill()
            prog.cleanup()
        bus.stop()
        x.stop()
    print('ok')


if __name__ == '__main__':
    main()

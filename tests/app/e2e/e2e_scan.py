#!/usr/bin/python3
"""The scan of the module bus in the real program under a real X server,
on a bus where no device answers (a pseudo-terminal that takes every byte
and sends none): System > Scan modules opens the scan window, which walks
the addresses; Stop, Scan and Stop again leave its list empty each time,
and Exit closes it.
usage: e2e_scan.py KESTROVAN   (review pictures into $KV_PNG_DIR)"""
import os
import select
import signal
import subprocess
import sys
import threading
import time

from e2e_support import XServer, check, free_port, tear_down, wait_for, windows
from e2e_ui import Bus, Ui, program
import xshot


class Silent(threading.Thread):
    """The far end of the bus: reads what is sent, answers nothing."""

    def __init__(self, master):
        super().__init__(daemon=True)
        self.master = master
        self.stop = threading.Event()
        self.received = 0

    def run(self):
        while not self.stop.is_set():
            try:
                r, _, _ = select.select([self.master], [], [], 0.05)
                if r:
                    self.received += len(os.read(self.master, 4096))
            except OSError:
                return


def main():
    x = XServer()
    bus = Bus()
    prog = program(sys.argv[1], x, bus)
    line = Silent(prog.master)
    line.start()
    p = None
    try:
        p = prog.start('/P', str(free_port()))
        wins = wait_for(lambda: windows(x.display), 30)
        check(wins, 'no window appeared:\n' + prog.output(p))
        ui = Ui(x.display)
        # The System menu, then its item "&Scan modules" by its key.
        ui.press('System', 'push button')
        ui.key('s')
        scan = wait_for(lambda: windows(x.display, '^Scan channels$'), 10)
        check(scan, 'the scan window did not open')

        def dialog():
            for i in range(ui.app.childCount):
                w = ui.app.getChildAtIndex(i)
                if w is not None and w.name == 'Scan channels':
                    return w
            return None
        form = wait_for(dialog, 10)
        check(form, 'the scan window is not on the accessibility bus')

        def scanning_at():
            """The address the scan window's caption names, or -1."""
            for a in ui.all(root=form):
                name = (a.name or '').strip()
                if name.startswith('Scanning channel '):
                    try:
                        return int(name.split()[-1])
                    except ValueError:
                        pass
            return -1

        def listed():
            memo = ui.all(role='text', root=form)
            check(memo, 'the scan window shows no list')
            return ui.text(memo[0])

        for round_ in range(2):
            check(wait_for(lambda: scanning_at() >= 2, 30), 'the scan does not walk the addresses (%d)' % scanning_at())
            check(listed() == '', 'round %d: the list holds %r while the scan runs' % (round_, listed()))
            ui.press('Stop', 'push button')
            check(wait_for(lambda: ui.showing('Scan', 'push button'), 10), 'Stop did not stop the scan')
            stopped_at = scanning_at()
            time.sleep(0.5)
            check(scanning_at() == stopped_at, 'the scan goes on after Stop')
            check(listed() == '', 'round %d: the list of an empty bus holds %r' % (round_, listed()))
            png_dir = os.environ.get('KV_PNG_DIR')
            if png_dir and round_ == 0:
                shot = subprocess.run(['xwd', '-id', scan[0], '-silent'], env=dict(os.environ, DISPLAY=x.display),
                                      check=True, capture_output=True).stdout
                xshot.Shot(shot).save_png(os.path.join(png_dir, 'e2e_scan_empty_bus.png'))
            if round_ == 0:
                ui.press('Scan', 'push button')
                check(wait_for(lambda: ui.showing('Stop', 'push button'), 10), 'Scan did not start the scan again')
        check(line.received > 0, 'the scan sent nothing on the bus')
        ui.press('Exit', 'push button')
        check(wait_for(lambda: not windows(x.display, '^Scan channels$'), 10), 'Exit did not close the scan window')
        p.send_signal(signal.SIGTERM)
        check(p.wait(20) == 0, 'exit:\n' + prog.output(p))
    finally:
        line.stop.set()
        tear_down(p, prog, bus, x=x)
    print('ok')


if __name__ == '__main__':
    main()

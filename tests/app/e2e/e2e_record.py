#!/usr/bin/python3
"""The record road in the real program under a real X server, driven as a
user drives it (controls found by caption, real clicks and keys):
- Record on the simulated card with 50 ms before and 100 ms after the
  trigger (1500 samples: 3.75 blocks of 400) ends in Analyse with the file
  shown; an independent reader finds the whole record in four blocks and
  the file's times promising them;
- recording again to the same name brings up the file-exists dialog;
- Abort deletes the file, clears the recording flag, returns to the channel
  page, and the next Record works;
- during a recording, closing the window, F4, the System menu and the File
  menu's New and recent files change nothing; the recording completes;
- SIGTERM during a recording closes its file.
usage: e2e_record.py KESTROVAN"""
import os
import signal
import subprocess
import sys
import time

from e2e_support import XServer, check, command, free_port, tear_down, wait_for, window_name, windows
from e2e_ui import Bus, Ui, program, wm_close

HERE = os.path.dirname(os.path.abspath(__file__))
RATE = 10000   # the simulated card's default rate, 10 kHz


def record_check(path, pre_ms, post_ms, *opts):
    pre = int(RATE * pre_ms / 1000 + 0.01)
    total = int(RATE * (pre_ms + post_ms) / 1000 + 0.01)
    r = subprocess.run(['/usr/bin/python3', os.path.join(HERE, '..', 'record_check.py'), path, str(pre), str(total),
                        *opts], capture_output=True, text=True)
    return r.stdout.strip() + r.stderr.strip()


class Road:
    def __init__(self, ui, x, wid, port, data):
        self.ui, self.x, self.wid, self.port, self.data = ui, x, wid, port, data

    def caption(self):
        return window_name(self.x.display, self.wid)

    def recording(self):
        return command(self.port, b'REC?')[1] == b'Y'

    def card_edit(self, header):
        """The card frame's edit under a column header of the channel page."""
        ui = self.ui
        label = ui.find(header, 'label')
        lx = label.queryComponent().getExtents(ui.at.DESKTOP_COORDS)
        best = None
        for e in ui.all(role='text'):
            ex = e.queryComponent().getExtents(ui.at.DESKTOP_COORDS)
            if ex.y <= lx.y:
                continue
            d = abs((ex.x + ex.width / 2) - (lx.x + lx.width / 2)) + (ex.y - lx.y) / 10
            if best is None or d < best[0]:
                best = (d, e)
        check(best, 'no edit under ' + header)
        return best[1]

    def measure(self):
        self.ui.press('     Measure     ')
        self.ui.find('Pre time', 'label')

    def times(self, pre_ms, post_ms):
        # The post time follows from the record length and the pre time.
        self.ui.type_into(self.card_edit('Record length'), str(pre_ms + post_ms))
        self.ui.type_into(self.card_edit('Pre time'), str(pre_ms))
        got = self.ui.text(self.card_edit('Post time'))
        check(got == str(post_ms), 'post time not taken: %r, pre %r' % (got, self.ui.text(self.card_edit('Pre time'))))

    def record(self):
        self.ui.press('Record', 'push button')

    def analysed(self, name, seconds=20):
        want = 'Kestrovan - Datafile: ' + name
        got = wait_for(lambda: self.caption() == want and not self.recording(), seconds, 0.2)
        check(got, 'not in Analyse with %s: caption %r' % (name, self.caption()))

    def text_export(self, name):
        """The export page made ready for a text file of that name: the
        export itself is left to the caller's "Export data"."""
        ui = self.ui
        ui.press('Export', 'check box')
        ui.press(' File export', 'check box')
        ui.press('Text (*.txt)', 'list item')
        edit = [e for e in ui.all(role='text') if ui.text(e) in ('', 'Test')]
        check(edit, 'no export file name field')
        ui.type_into(edit[0], name)

    def storing(self):
        check(wait_for(lambda: self.ui.showing('Abort', 'push button'), 10), 'the storing page is not shown')


def main():
    x = XServer()
    bus = Bus()
    prog = program(sys.argv[1], x, bus)
    p = None
    try:
        port = free_port()
        p = prog.start('/P', str(port))
        wins = wait_for(lambda: windows(x.display), 20)
        check(wins, 'no window appeared:\n' + prog.output(p))
        wait_for(lambda: 'remote control listens' in prog.output(p), 10)
        ui = Ui(x.display)
        data = os.path.join(prog.folder, 'Data')
        road = Road(ui, x, wins[0], port, data)
        test_kvd = os.path.join(data, 'Test.KVd')

        # Record 150 ms, no whole number of blocks: Analyse with the file.
        road.measure()
        road.times(50, 100)
        road.record()
        road.analysed('Test.KVd')
        r = record_check(test_kvd, 50, 100)
        check(r.startswith('ok channels 8 blocks 4'), 'reader: ' + r)

        # The same name again: the file-exists dialog; Overwrite.
        road.measure()
        first = os.stat(test_kvd).st_mtime_ns
        road.record()
        ui.find('Never ask again', 'check box')
        check(ui.showing('Overwrite'), 'the file-exists dialog has no Overwrite')
        ui.press('Never ask again', 'check box')
        ui.press('Ok', 'push button')
        road.analysed('Test.KVd')
        check(os.stat(test_kvd).st_mtime_ns != first, 'the file was not written again')
        check(record_check(test_kvd, 50, 100).startswith('ok'), 'overwritten file')

        # Abort: the file goes, the flag clears, the channel page is back.
        road.measure()
        road.times(100, 20000)
        road.record()
        road.storing()
        check(road.recording(), 'REC? during a recording')
        time.sleep(0.3)
        ui.press('Abort', 'push button')
        check(wait_for(lambda: not os.path.exists(test_kvd), 5), 'the aborted file is still there')
        check(not road.recording(), 'the recording flag stays after Abort')
        check(wait_for(lambda: ui.showing('Pre time', 'label'), 5), 'not back on the channel page')
        road.times(50, 100)
        road.record()
        road.analysed('Test.KVd')
        check(record_check(test_kvd, 50, 100).startswith('ok'), 'the record after Abort')

        # A running recording refuses what would leave it.
        road.measure()
        road.times(100, 5000)
        road.record()
        road.storing()
        wm_close(x.display, road.wid)
        ok = wait_for(lambda: ui.all('OK', 'push button'), 5)
        check(ok, 'closing during a recording showed no message')
        tops = [ui.app.getChildAtIndex(i) for i in range(ui.app.childCount)]
        box = [w for w in tops if w is not None and ui.all('OK', 'push button', root=w)]
        check(box, 'no message box: %r' % [(w.name, w.getRoleName()) for w in tops if w is not None])
        check(ui.all('Data is being stored. Please stop the acquisition before exiting.', root=box[0]),
              'the message is not "DataStored"')
        ui.click(ok[0])
        check(wait_for(lambda: not ui.all('OK', 'push button'), 5), 'the message box stays')
        ui.key('F4')
        # The first item of each menu (General setup, New Setup): a click on
        # it opens nothing and the recording goes on.
        for menu in ('System', 'File'):
            button = ui.find(menu, 'push button')
            e = button.queryComponent().getExtents(ui.at.DESKTOP_COORDS)
            ui.click(button)
            time.sleep(0.3)
            subprocess.run(['xdotool', 'mousemove', str(e.x + 30), str(e.y + e.height + 12), 'click', '1'],
                           env=ui.env, check=True)
            time.sleep(0.5)
            tops = [ui.app.getChildAtIndex(i) for i in range(ui.app.childCount)]
            opened = [w.name for w in tops if w is not None and w.getRoleName() == 'dialog' and
                      w.getState().contains(ui.at.STATE_SHOWING)]
            check(not opened, 'the %s menu opened %r during a recording' % (menu, opened))
            ui.key('Escape')
        check(p.poll() is None, 'the program ended during a recording')
        check(road.recording() and ui.showing('Abort', 'push button'), 'the recording was left')
        road.analysed('Test.KVd')
        check(record_check(test_kvd, 100, 5000).startswith('ok'), 'the refused-close recording')

        # SIGTERM during a recording: the program ends and the file is closed.
        road.measure()
        road.times(100, 20000)
        road.record()
        road.storing()
        p.send_signal(signal.SIGTERM)
        rc = p.wait(20)
        check(rc == 0, 'exit code %d:\n%s' % (rc, prog.output(p)))
        r = record_check(test_kvd, 100, 20000, '--cut')
        check(r.startswith('ok channels 8'), 'after SIGTERM: ' + r)
    finally:
        tear_down(p, prog, bus, x=x)
    print('ok')


if __name__ == '__main__':
    main()

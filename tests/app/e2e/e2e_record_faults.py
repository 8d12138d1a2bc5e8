#!/usr/bin/python3
"""The record road in the real program where naming and the disk get in the
way, driven as a user drives it.

usage: e2e_record_faults.py KESTROVAN SCENARIO
  naming  multi-file naming with auto-rearm gives consecutive files, each
          accepted by the independent reader (the rearm that follows them
          is aborted); a data folder that cannot be written: one error box
          naming the file and the system's reason, one ErrorLog.txt line,
          the window back on the channel page with Record usable, and
          Record works once the folder is writable again
  disk    a file-size limit, then a full disk (a small tmpfs as the data
          folder) met while the record is stored: one error box naming the
          file and the system's reason, the window back on the channel
          page (not in Analyse as if the record were whole), the file
          closed and readable to its last stored block by the independent
          reader and by the program's browser; a remote recording onto the
          full disk: RECF answers ERR with the reason, REC? sees the end
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'remote'))
import scope_client as sc  # noqa: E402
from e2e_record import Road, record_check  # noqa: E402
from e2e_support import XServer, check, free_port, wait_for, windows  # noqa: E402
from e2e_ui import Bus, Ui, program  # noqa: E402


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


def one_box(ui, *words):
    """Exactly one error box, its text holding every word; closed with OK."""
    got = ui.message_box(20)
    check(got, 'no message box')
    box, texts = got
    text = ' '.join(texts)
    for w in words:
        check(w in text, 'the box does not say %r: %r' % (w, text))
    ui.close_box(box)
    check(not ui.message_box(1), 'a second box: %r' % (ui.message_box(1) or [None, None])[1])
    return text


def back_on_the_channel_page(road):
    ui = road.ui
    check(not road.recording(), 'the recording flag stays')
    check(wait_for(lambda: ui.showing('Pre time', 'label'), 5), 'not back on the channel page')
    record = ui.find('Record', 'push button')
    check(ui.enabled(record), 'Record stays off')
    check(not record.getState().contains(ui.at.STATE_PRESSED)
          and not record.getState().contains(ui.at.STATE_CHECKED), 'Record stays pressed')
    check(ui.find('     Measure     ').getState().contains(ui.at.STATE_CHECKED), 'Measure is not pressed')
    check(not ui.showing('Abort', 'push button'), 'the storing page stays')


def naming(road, prog, p):
    ui = road.ui
    # Multi-file naming with auto-rearm: DATA_0000, 0001, 0002 stored,
    # the fourth aborted.
    road.measure()
    road.times(100, 95)   # 1950 samples: stored as five whole blocks
    ui.press('Multi file', 'check box')
    ui.press('Auto rearm', 'check box')
    road.record()
    names = [os.path.join(road.data, 'DATA_%04d.KVd' % i) for i in range(4)]
    check(wait_for(lambda: os.path.exists(names[3]), 30), 'no fourth file: %r' % os.listdir(road.data))
    check(road.recording(), 'the flag is off during a rearmed recording')
    ui.press('Abort', 'push button')
    check(wait_for(lambda: not os.path.exists(names[3]), 5), 'the aborted fourth file stays')
    for n in names[:3]:
        r = record_check(n, 100, 95)
        check(r.startswith('ok channels 8 blocks 5'), '%s: %s' % (os.path.basename(n), r))
    check(wait_for(lambda: ui.showing('Pre time', 'label'), 5), 'not back on the channel page')
    ui.press('Auto rearm', 'check box')
    ui.press('Multi file', 'check box')

    # A data folder that cannot be written.
    ro = ReadOnly(road.data)
    try:
        before = len(error_lines(prog))
        road.record()
        reason = 'Operation not permitted' if ro.immutable else 'Permission denied'
        one_box(ui, os.path.join(road.data, 'Test.KVd'), reason)
        lines = error_lines(prog)[before:]
        check(len(lines) == 1, 'logged %d times: %r' % (len(lines), lines))
        check('Test.KVd' in lines[0] and reason in lines[0], 'the log line: ' + lines[0])
        back_on_the_channel_page(road)
    finally:
        ro.undo()
    road.record()
    road.analysed('Test.KVd')
    check(record_check(os.path.join(road.data, 'Test.KVd'), 100, 95).startswith('ok'), 'the record after')


class Tmpfs:
    """A small tmpfs mounted over a folder (root only): a real full disk."""

    def __init__(self, folder, size):
        self.folder = folder
        r = subprocess.run(['mount', '-t', 'tmpfs', '-o', 'size=%d' % size, 'tmpfs', folder],
                           capture_output=True, text=True)
        if r.returncode != 0:
            raise AssertionError('CANNOT MOUNT A TMPFS FOR THE FULL-DISK TEST (uid %d): %s'
                                 % (os.geteuid(), r.stderr.strip()))

    def undo(self):
        subprocess.run(['umount', '-l', self.folder])


def cut_file_checks(road, name, post_ms):
    path = os.path.join(road.data, name)
    r = record_check(path, 100, post_ms, '--cut')
    check(r.startswith('ok channels 8'), 'the cut file: ' + r)
    blocks = int(r.split()[-1])
    check(0 < blocks < int(10 * (100 + post_ms) / 400), 'blocks stored: %d' % blocks)
    return blocks


def disk(road, prog, p):
    ui = road.ui
    test_kvd = os.path.join(road.data, 'Test.KVd')

    # A file-size limit of 300 KiB met while the 500 KB record is stored.
    subprocess.run(['prlimit', '--pid', str(p.pid), '--fsize=307200:unlimited'], check=True)
    road.measure()
    road.times(100, 3000)
    before = len(error_lines(prog))
    road.record()
    one_box(ui, test_kvd, 'File too large', 'cut short')
    check(len(error_lines(prog)) == before + 1, 'logged %d times' % (len(error_lines(prog)) - before))
    back_on_the_channel_page(road)
    cut_file_checks(road, 'Test.KVd', 3000)
    subprocess.run(['prlimit', '--pid', str(p.pid), '--fsize=unlimited:unlimited'], check=True)
    os.remove(test_kvd)

    # A full disk: the data folder a tmpfs of 320 KiB.
    fs = Tmpfs(road.data, 320 * 1024)
    try:
        before = len(error_lines(prog))
        road.record()
        one_box(ui, test_kvd, 'No space left on device', 'cut short')
        check(len(error_lines(prog)) == before + 1, 'logged %d times' % (len(error_lines(prog)) - before))
        back_on_the_channel_page(road)
        blocks = cut_file_checks(road, 'Test.KVd', 3000)
        # The browser lists the file; a double click opens it in Analyse.
        ui.press('Analyse', 'check box')
        cell = ui.find('Test.KVd', seconds=10)
        ui.click(cell)
        subprocess.run(['xdotool', 'click', '--repeat', '2', '--delay', '80', '1'], env=ui.env, check=True)
        check(wait_for(lambda: road.caption() == 'Kestrovan - Datafile: Test.KVd', 10),
              'the browser did not open the cut file: %r' % road.caption())
        check(not ui.message_box(1), 'opening the cut file showed a box')
        print('cut file: %d blocks stored and opened' % blocks)

        # A remote recording onto the full disk: RECF gives the reason.
        os.remove(test_kvd)
        c = sc.Client(road.port)
        sc.expect(c.cmd(b'MEAS'), (sc.OK, b''), 'MEAS')
        code, path = c.cmd(sc.REC, b'Full.KVd', timeout=60)
        sc.expect(code, sc.OK, 'REC')
        end = time.time() + 60
        while time.time() < end:
            code, data = c.cmd(b'RECF')
            if code != sc.OK or data == b'Y':
                break
            time.sleep(0.05)
        check(code == sc.ERR and b'No space left on device' in data and b'Full.KVd' in data,
              'RECF after the disk ran full: %r %r' % (code, data))
        check(c.cmd(b'REC?') == (sc.OK, b'N'), 'REC? after the end')
        check(c.cmd(b'RECF') == (sc.UNKN, b''), 'RECF once the end was told')
        one_box(ui, 'Full.KVd', 'No space left on device')
        sc.expect(c.cmd(b'MSQT'), (sc.OK, b''), 'MSQT')
        c.close()
        cut_file_checks(road, 'Full.KVd', 3000)
        check(p.poll() is None, 'the program ended at the full disk')
    finally:
        # Nothing of the program may hold the mount.
        if p.poll() is None:
            p.kill()
            p.wait(10)
        fs.undo()


def main():
    exe, scenario = sys.argv[1], sys.argv[2]
    x = XServer()
    bus = Bus()
    runs = []
    try:
        prog, p, road = start(x, bus, exe)
        runs.append((prog, p))
        {'naming': naming, 'disk': disk}[scenario](road, prog, p)
        check(scenario == 'disk' or p.poll() is None, 'the program ended')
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

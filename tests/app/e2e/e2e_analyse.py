#!/usr/bin/python3
"""A recording looked at as a bench engineer does, in the real program
under a real X server with a window manager (openbox), driven by real clicks
and keys on controls found through the accessibility bus:
- record on the simulated card at 10 kHz, 500 ms before and after the
  trigger; the program ends in Analyse on the cursors page;
- the cursors page shows, for every recorded channel, its name and unit and
  a number for C1, C2 and their difference, inside the value column's view,
  and the cursor interval with its captions;
- the Channels button shows the record's channel table.
usage: e2e_analyse.py KESTROVAN   (review pictures into $KV_PNG_DIR)"""
import os
import subprocess
import sys

from e2e_record import Road
from e2e_support import WindowManager, XServer, check, free_port, tear_down, wait_for, window_name, windows
from e2e_ui import Bus, Ui, program, wm_close
import xshot

CHANNELS = 8   # the simulated card's


def number(text):
    try:
        float(text)
        return True
    except ValueError:
        return False


def extents(ui, acc):
    return acc.queryComponent().getExtents(ui.at.DESKTOP_COORDS)


def inside(inner, outer):
    return (inner.x >= outer.x and inner.y >= outer.y and inner.x + inner.width <= outer.x + outer.width and
            inner.y + inner.height <= outer.y + outer.height)


def main():
    x = XServer('1366x768x24')
    wm = WindowManager(x.display)
    bus = Bus()
    prog = program(sys.argv[1], x, bus)
    p = None
    png_dir = os.environ.get('KV_PNG_DIR')
    try:
        p = prog.start('/P', str(free_port()))
        wins = wait_for(lambda: windows(x.display), 20)
        check(wins, 'no window appeared:\n' + prog.output(p))
        ui = Ui(x.display)
        road = Road(ui, x, wins[0], None, os.path.join(prog.folder, 'Data'))

        road.measure()
        check(ui.text(road.card_edit('Sample rate')) == '10', 'the card does not run at 10 kHz')
        road.times(500, 510)   # 10100 samples: no whole number of blocks
        road.record()
        # The end of the recording: the Record button reads "Rearm".
        check(wait_for(lambda: ui.showing('Rearm', 'push button'), 60, 0.3), 'the recording did not end')
        check(road.caption() == 'Kestrovan - Datafile: Test.KVd', 'caption ' + road.caption())
        check(os.path.exists(os.path.join(prog.folder, 'Data', 'Test.KVd')), 'no data file')

        # Every channel's panel: name and unit, three numbers, in view.
        check(wait_for(lambda: ui.showing('Delta t', 'label'), 10), 'not on the cursors page')
        check(ui.showing('1/Delta t', 'label'), 'the frequency has no caption')
        for k in range(CHANNELS):
            header = ui.find('  AI %d [V]' % k, 'label')
            panel = header.parent
            texts = [ui.text(l) for l in ui.all(role='label', root=panel)]
            values = [t for t in texts if number(t)]
            check(len(values) == 3, 'AI %d shows %r' % (k, texts))
            for caption in ('C1:', 'C2:'):
                check(caption in texts, 'AI %d has no caption %s: %r' % (k, caption, texts))
            # The panels stand in the scroll box's content, whose parent is
            # the box's view: what lies outside it is not seen.
            view = panel.parent.parent
            for l in ui.all(role='label', root=panel):
                check(inside(extents(ui, l), extents(ui, view)), 'AI %d: %r lies outside the view' % (k, ui.text(l)))
        if png_dir:
            shot = subprocess.run(['xwd', '-id', wins[0], '-silent'], env=dict(os.environ, DISPLAY=x.display),
                                  check=True, capture_output=True).stdout
            xshot.Shot(shot).save_png(os.path.join(png_dir, 'e2e_analyse_cursors.png'))

        # The channel table of the opened record.
        ui.press('    Channels    ')
        check(wait_for(lambda: ui.showing('Ch. %d' % (CHANNELS - 1)), 10), 'the channel table is not shown')

        wm_close(x.display, wins[0])
        rc = p.wait(20)
        check(rc == 0, 'exit code %d:\n%s' % (rc, prog.output(p)))
    finally:
        tear_down(p, prog, bus, wm, x)
    print('ok')


if __name__ == '__main__':
    main()

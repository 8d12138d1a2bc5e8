#!/usr/bin/python3
"""The export progress window in the real program under a real X server with
a window manager (openbox), driven as a user drives it: a record of the
simulated card's 8 channels at 1 MHz for 999 ms (16 MB; stored to the end
of its last block of 400) is exported as text,
and the progress window is dumped (xwd) again and again while the export
runs, which keeps the program's event loop waiting:
- the window shows its own picture (its caption and gauge), not the pixels
  of the main window beneath it, from the first dump on;
- its gauge grows from dump to dump;
- the text file is complete when the window has gone.
usage: e2e_export_progress.py KESTROVAN   (review pictures into $KV_PNG_DIR)"""
import glob
import os
import subprocess
import sys
import time

import xshot

from e2e_record_faults import start
from e2e_support import WindowManager, XServer, check, tear_down, wait_for, windows
from e2e_ui import Bus

ROWS = 999200   # 999 ms at 1 MHz, to the end of block 2498


def dump(display, wid):
    r = subprocess.run(['xwd', '-id', wid, '-silent'], env=dict(os.environ, DISPLAY=display), capture_output=True)
    try:
        return xshot.Shot(r.stdout)
    except (ValueError, IndexError, Exception):
        return None   # the window went while it was read


def origin(display, wid):
    """A window's top left corner on the screen."""
    r = subprocess.run(['xdotool', 'getwindowgeometry', '--shell', wid], env=dict(os.environ, DISPLAY=display),
                       capture_output=True, text=True)
    v = dict(line.split('=', 1) for line in r.stdout.split() if '=' in line)
    return int(v.get('X', 0)), int(v.get('Y', 0))


def same_as_beneath(shot, at, main, main_at):
    """The share of the window's pixels that equal the main window's pixels
    at the same place on the screen: 1.0 for a window never painted."""
    same = total = 0
    for y in range(0, shot.height, 2):
        for x in range(0, shot.width, 2):
            mx, my = at[0] + x - main_at[0], at[1] + y - main_at[1]
            if 0 <= mx < main.width and 0 <= my < main.height:
                total += 1
                same += shot.rgb(x, y) == main.rgb(mx, my)
    return same / total if total else 1.0


def gauge_fill(shot):
    """Pixels of the gauge's coloured bar along its middle row (the lower
    half of the window holds the gauge)."""
    y = shot.height * 3 // 4
    n = 0
    for x in range(shot.width):
        v = shot.rgb(x, y)
        r, g, b = v >> 16, (v >> 8) & 255, v & 255
        n += b > r + 60
    return n


def main():
    x = XServer(screen='1366x768x24')
    wm = WindowManager(x.display)
    bus = Bus()
    prog = p = None
    try:
        prog, p, road = start(x, bus, sys.argv[1])
        ui = road.ui
        road.measure()
        ui.type_into(road.card_edit('Sample rate'), '1000')
        road.times(100, 899)
        road.record()
        road.analysed('Test.KVd', 60)
        road.text_export('rec')
        button = ui.find('Export data', 'push button')
        main_at = origin(x.display, road.wid)
        beneath = dump(x.display, road.wid)
        check(beneath, 'no dump of the main window')

        ui.click(button)
        shots = []
        deadline = time.time() + 60
        while time.time() < deadline:
            wins = windows(x.display, '^Export progress$')
            if not wins:
                if shots:
                    break
                continue
            shot = dump(x.display, wins[0])
            if shot:
                shots.append((shot, origin(x.display, wins[0])))
        check(shots, 'no progress window was seen')
        png = os.environ.get('KV_PNG_DIR')
        if png:
            for i, (s, _) in enumerate(shots[:40]):
                s.save_png(os.path.join(png, 'export_progress_%02d.png' % i))

        shares = [same_as_beneath(s, at, beneath, main_at) for s, at in shots]
        fills = [gauge_fill(s) for s, _ in shots]
        print('%d dumps; share of pixels as beneath %s; gauge %s' % (
            len(shots), ' '.join('%.2f' % v for v in shares), ' '.join(map(str, fills))))
        check(max(shares) < 0.95, 'the progress window shows the main window beneath it: it was never painted')
        check(len(shots) >= 2, 'the export was over before the progress window could be seen twice')
        check(max(fills) > min(fills), 'the gauge does not move: %s' % fills)

        text = glob.glob(os.path.join(prog.folder, '**', 'rec.txt'), recursive=True)
        check(text, 'no rec.txt')
        with open(text[0], 'rb') as f:
            rows = sum(1 for line in f if line[:1] in b'-0123456789')
        check(rows == ROWS, 'the text holds %d rows, not %d' % (rows, ROWS))
        print('e2e_export_progress: ok')
    finally:
        tear_down(prog=prog, bus=bus, wm=wm, x=x)


if __name__ == '__main__':
    main()

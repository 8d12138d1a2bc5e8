#!/usr/bin/python3
"""The setup screen and the value log of the real program on the simulated
card, driven with real mouse clicks (xdotool) and looked at through real
window dumps (xwd): one row per simulated channel; the value bars move
between two grabs; a click on a row's switch makes it "Unused"; the zero
button goes down; on the measure page "Store log" writes one header line
and tab-separated lines, read back with the csv module.

usage: e2e_setupscreen.py KESTROVAN   (review pictures into $KV_PNG_DIR)"""
import csv
import os
import signal
import subprocess
import sys
import time

from e2e_support import Program, XServer, check, free_port, wait_for, windows
import xshot

# Where the controls are in the 1024 x 720 window (the window's own layout;
# offscreen and X draw it alike).
MEASURE_BUTTON = (55, 14)
MEASURE_PAGE_BUTTON = (326, 43)
ROW_TOP, ROW_HEIGHT = 196, 32
USE_X = 40            # inside each row's Used switch
BAR_X = (376, 546)    # the value bar column
ZERO_X = 575
STORE_LOG = (38, 687)
SIMULATED_CHANNELS = 8


def row_y(k):
    return ROW_TOP + ROW_HEIGHT * k + ROW_HEIGHT // 2


def main():
    x = XServer()
    prog = Program(sys.argv[1], x)
    env = dict(os.environ, DISPLAY=x.display)
    png_dir = os.environ.get('KV_PNG_DIR')

    def click(win, pos, button=1):
        subprocess.run(['xdotool', 'mousemove', '--window', win, str(pos[0]), str(pos[1]), 'click', str(button)],
                       env=env, check=True)

    def grab(win):
        return xshot.Shot(subprocess.run(['xwd', '-id', win, '-silent'], env=env, check=True,
                                         capture_output=True).stdout)

    try:
        port = free_port()
        p = prog.start('/M', '/P', str(port))
        wins = wait_for(lambda: windows(x.display), 20)
        check(wins, 'no window appeared:\n' + prog.output(p))
        # Said on the output: a connection would switch the window to remote mode.
        check(wait_for(lambda: 'listens on port %d' % port in prog.output(p), 10), 'remote port:\n' + prog.output(p))
        win = wins[0]
        time.sleep(0.5)
        click(win, MEASURE_BUTTON)
        time.sleep(1.5)

        a = grab(win)
        if png_dir:
            a.save_png(os.path.join(png_dir, 'e2e_setupscreen.png'))
        used = a.rgb(USE_X, row_y(0))
        rows = 0
        while rows < 20 and row_y(rows) < a.height - 30 and a.rgb(USE_X, row_y(rows)) == used:
            rows += 1
        check(rows == SIMULATED_CHANNELS, 'one row per simulated channel: %d rows' % rows)
        bars = (BAR_X[0], ROW_TOP, BAR_X[1], ROW_TOP + ROW_HEIGHT * SIMULATED_CHANNELS)
        check(wait_for(lambda: grab(win).region(*bars) != a.region(*bars), 5), 'the value bars do not move')

        click(win, (USE_X + 20, row_y(1)))
        time.sleep(0.5)
        b = grab(win)
        check(b.rgb(USE_X, row_y(1)) != used and b.rgb(USE_X, row_y(0)) == used,
              'a click on the switch of row 1 does not make it unused')
        click(win, (USE_X + 20, row_y(1)))

        zero = (ZERO_X - 20, ROW_TOP + 1, ZERO_X + 20, ROW_TOP + ROW_HEIGHT - 1)
        before = grab(win).region(*zero)
        click(win, (ZERO_X, row_y(0)))
        time.sleep(0.5)
        check(grab(win).region(*zero) != before, 'the zero button does not go down')

        click(win, MEASURE_PAGE_BUTTON)
        time.sleep(1.5)
        click(win, STORE_LOG)
        log = os.path.join(prog.folder, 'Data', 'temp.txt')
        check(wait_for(lambda: os.path.exists(log), 5), 'Store log made no log file')
        time.sleep(1.5)
        if png_dir:
            grab(win).save_png(os.path.join(png_dir, 'e2e_measurepage.png'))
        click(win, STORE_LOG)
        time.sleep(0.5)
        with open(log, newline='', encoding='cp1252') as f:
            raw = f.read()
        lines = raw.split('\r\n')
        check(raw.endswith('\r\n') and len(lines) >= 4, 'the log holds %d lines' % (len(lines) - 1))
        table = list(csv.reader(lines[:-1], delimiter='\t'))
        header = table[0]
        check(len(header) == 2 and header[0].endswith(']') and header[1] == '', 'header %r' % header)
        for row in table[1:]:
            check(len(row) == len(header), 'a line of %d fields under a header of %d' % (len(row), len(header)))
            float(row[0].strip().replace(',', '.'))

        p.send_signal(signal.SIGTERM)
        check(p.wait(15) == 0, 'the program did not end on SIGTERM:\n' + prog.output(p))
    finally:
        prog.cleanup()
        x.stop()
    print('ok')


if __name__ == '__main__':
    main()

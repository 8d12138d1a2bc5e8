#!/usr/bin/python3
"""The cursors of the Analyse page in the real program, with the Setup.ini
it makes itself, under a real X server with a window manager, driven by
real clicks: record 500 ms before and 495 ms after the trigger on the
simulated card (9950 samples, stored to the end of their last block of 400:
10 000, many to a pixel column), export the record as text,
put C1 and C2 down with a click and a drag, then zoom with the zoom
buttons' "+" (each cursor reads a row of the text export and keeps it
through every zoom; "Delta t" is the time between the two rows). A click
on the zoom zone beside the time axis puts C1 down at the window's right
end and zooms in; right-button drags to the left then take both cursors
to the window's left end, where each stops; the zoom buttons' "-" bring
back the whole record with both on that row.
usage: e2e_cursors.py KESTROVAN   (review pictures into $KV_PNG_DIR)"""
import os
import subprocess
import sys
import time

from e2e_record import Road
from e2e_support import WindowManager, XServer, check, free_port, tear_down, wait_for, windows
from e2e_ui import Bus, Ui, program, wm_close
import xshot

CHANNELS = 8   # the simulated card's


def rows_of(path):
    """The numeric rows of a text export: time, one value per channel."""
    rows = []
    with open(path, encoding='cp1252') as f:
        for line in f:
            fields = line.rstrip('\r\n').split('\t')
            try:
                values = [float(v) for v in fields]
            except ValueError:
                continue
            if len(values) == CHANNELS + 1:
                rows.append(values)
    return rows


class Page:
    def __init__(self, ui, x, wid, rows):
        self.ui, self.x, self.wid, self.rows = ui, x, wid, rows
        self.env = dict(os.environ, DISPLAY=x.display)

    def xdo(self, *args):
        subprocess.run(['xdotool', *map(str, args)], env=self.env, check=True)
        time.sleep(0.2)

    def shot(self):
        return xshot.Shot(subprocess.run(['xwd', '-id', self.wid, '-silent'], env=self.env, check=True,
                                         capture_output=True).stdout)

    def save(self, name):
        png_dir = os.environ.get('KV_PNG_DIR')
        if png_dir:
            self.shot().save_png(os.path.join(png_dir, name))

    def graph(self):
        """The graph: the widest control right of the cursor panels, below
        the tool bars (screen coordinates x, y, width, height)."""
        ui = self.ui
        best = None
        for acc in ui.all():
            try:
                if acc.getRoleName() not in ('filler', 'panel', 'frame', 'unknown'):
                    continue
                e = acc.queryComponent().getExtents(ui.at.DESKTOP_COORDS)
            except Exception:
                continue
            if e.height > 300 and (best is None or e.width * e.height < best[2] * best[3]) and e.width > 400:
                best = (e.x, e.y, e.width, e.height)
        check(best, 'no graph found')
        return best

    def values(self):
        """Each cursor's values over the channels' panels: [[C1 ...], [C2 ...]]."""
        out = [[], []]
        for k in range(CHANNELS):
            header = self.ui.find('  AI %d [V]' % k, 'label')
            texts = [self.ui.text(l) for l in self.ui.all(role='label', root=header.parent)]
            numbers = []
            for t in texts:
                try:
                    numbers.append(float(t))
                except ValueError:
                    pass
            check(len(numbers) == 3, 'AI %d shows %r' % (k, texts))
            out[0].append(numbers[0])
            out[1].append(numbers[1])
        return out

    def row_of(self, shown):
        """The row whose values all panels show (three digits), best first."""
        best = None
        for r in self.rows:
            score = 0.0
            for k in range(CHANNELS):
                tol = 0.0051 * max(abs(r[1 + k]), abs(shown[k])) + 1e-7
                d = abs(r[1 + k] - shown[k])
                if d > tol:
                    break
                score += d / tol
            else:
                if best is None or score < best[0]:
                    best = (score, r[0])
        check(best, 'no row of the export shows the values %r' % shown)
        return best[1]

    def rows_read(self):
        v = self.values()
        return self.row_of(v[0]), self.row_of(v[1])

    def delta_t(self):
        for l in self.ui.all(role='label'):
            t = self.ui.text(l)
            if t.endswith(' ms') or t.endswith(' us') or t.endswith(' s'):
                number, unit = t.rsplit(' ', 1)
                return float(number) * {'us': 0.001, 'ms': 1.0, 's': 1000.0}[unit]
        raise AssertionError('no Delta t value shown')

    def zoom(self):
        return [t for t in self.ui.all(role='text') if self.ui.text(t).endswith(' x')][0]

    def zoom_button(self, half):
        """A click on the "-" or "+" half of the zoom buttons, the control
        right of the zoom factor."""
        ui = self.ui
        z = self.zoom().queryComponent().getExtents(ui.at.DESKTOP_COORDS)
        right = []
        for acc in ui.all():
            try:
                e = acc.queryComponent().getExtents(ui.at.DESKTOP_COORDS)
            except Exception:
                continue
            if e.x >= z.x + z.width and e.x < z.x + z.width + 40 and abs((e.y + e.height / 2) - (z.y + z.height / 2)) < 8:
                right.append(e)
        check(right, 'no zoom buttons beside the zoom factor')
        b = min(right, key=lambda e: e.x)
        self.xdo('mousemove', b.x + (b.width // 4 if half == '-' else b.width * 3 // 4), b.y + b.height // 2,
                 'click', 1)

    def expect(self, want, after):
        got = self.rows_read()
        check(got == want, 'after %s the cursors read the rows at %r ms, not %r' % (after, got, want))
        spacing = abs(want[1] - want[0])
        shown = self.delta_t()
        # Three significant digits.
        check(abs(shown - spacing) <= 0.0051 * spacing + 1e-9,
              'after %s Delta t shows %g ms, the rows are %g ms apart' % (after, shown, spacing))


def main():
    x = XServer('1366x768x24')
    wm = WindowManager(x.display)
    bus = Bus()
    prog = program(sys.argv[1], x, bus)
    p = None
    try:
        p = prog.start('/P', str(free_port()))
        wins = wait_for(lambda: windows(x.display), 20)
        check(wins, 'no window appeared:\n' + prog.output(p))
        ui = Ui(x.display)
        data = os.path.join(prog.folder, 'Data')
        road = Road(ui, x, wins[0], None, data)
        road.measure()
        road.times(500, 495)
        road.record()
        check(wait_for(lambda: ui.showing('Rearm', 'push button'), 60, 0.3), 'the recording did not end')

        # The record as text.
        ui.press('Export', 'check box')
        ui.press(' File export', 'check box')
        label = ui.find('Export file name', seconds=10)
        lx = label.queryComponent().getExtents(ui.at.DESKTOP_COORDS)
        name_edit = min((t for t in ui.all(role='text') if t.queryComponent().getExtents(ui.at.DESKTOP_COORDS).y > lx.y),
                        key=lambda t: t.queryComponent().getExtents(ui.at.DESKTOP_COORDS).y - lx.y)
        ui.type_into(name_edit, 'rows')
        ui.press('Text (*.txt)')
        ui.press('Export data', 'push button')
        target = os.path.join(data, 'rows.txt')
        check(wait_for(lambda: os.path.exists(target) and len(rows_of(target)) == 10000, 20),
              'the text export does not hold the 10000 rows of the whole record')
        with open(target, encoding='cp1252', newline='') as f:
            head = f.read(200).split('\r\n')
        check(head[1] == 'File name: Test.KVd', 'the header names %r' % head[1])
        page = Page(ui, x, wins[0], rows_of(target))

        ui.press('Cursors', 'check box')
        check(wait_for(lambda: ui.showing('Delta t', 'label'), 10), 'not on the cursors page')
        gx, gy, gw, gh = page.graph()
        mid = gy + gh // 2
        at = lambda f: int(gx + f * gw)   # noqa: E731

        # A click away from both cursors (they stand around the trigger)
        # puts C1 down, the drag that follows takes C2.
        page.xdo('mousemove', at(0.30), mid, 'mousedown', 1)
        page.xdo('mousemove', at(0.35), mid)
        page.xdo('mousemove', at(0.40), mid, 'mouseup', 1)
        placed = page.rows_read()
        check(placed[0] < placed[1] < 0, 'the cursors read the rows at %r ms' % (placed,))
        page.expect(placed, 'placing them')
        page.save('e2e_cursors_placed.png')

        # The zoom buttons' "+", twice.
        for _ in range(2):
            page.zoom_button('+')
        check(wait_for(lambda: ui.text(page.zoom()) == '4 x', 5), 'zoom shows %r' % ui.text(page.zoom()))
        time.sleep(0.3)
        page.expect(placed, 'zoom 4 x')
        page.save('e2e_cursors_zoom4.png')

        # The zoom zone beside the time axis, just above the bottom of the
        # plot (the longest bright row in the graph's lower half).
        shot = page.shot()
        origin = subprocess.run(['xwininfo', '-id', page.wid], env=page.env, capture_output=True, text=True).stdout
        ox = int(origin.split('Absolute upper-left X:')[1].split()[0])
        oy = int(origin.split('Absolute upper-left Y:')[1].split()[0])

        def bright(y):
            n = 0
            for xx in range(gx - ox, gx - ox + gw):
                v = shot.rgb(xx, y)
                n += (v >> 16) + ((v >> 8) & 255) + (v & 255) > 300
            return n
        bottom = max(range(gy - oy + gh // 2, gy - oy + gh), key=bright) + oy
        page.xdo('mousemove', gx + gw - 8, bottom - 36, 'click', 1)
        check(wait_for(lambda: ui.text(page.zoom()) == '8 x', 5), 'the zoom zone: zoom shows %r' % ui.text(page.zoom()))
        time.sleep(0.3)

        # The zoom zone put C1 down at the right end of the 4 x window.
        zoned = page.rows_read()
        check(zoned[1] == placed[1] and zoned[0] > placed[1], 'after the zoom zone the cursors read %r (placed %r)'
              % (zoned, placed))
        page.expect(zoned, 'the zoom zone')
        page.save('e2e_cursors_zone.png')

        # Right-button drags to the left, each most of the plot's width:
        # both cursors stop at the window's left end, which the zoom zone
        # kept (the 4 x window's start, 250 ms before C1's row).
        for _ in range(2):
            page.xdo('mousemove', at(0.9), mid, 'mousedown', 3)
            page.xdo('mousemove', at(0.55), mid)
            page.xdo('mousemove', at(0.2), mid, 'mouseup', 3)
        ui.key('Escape')
        moved = page.rows_read()
        check(moved[0] == moved[1], 'the right-button drags left the cursors at %r ms' % (moved,))
        check(abs(zoned[0] - 250 - moved[0]) <= 0.1 + 1e-6,
              'the left end %r ms is not 250 ms before the zone\'s C1 at %r ms' % (moved[0], zoned[0]))
        page.expect(moved, 'the right-button drags')
        page.save('e2e_cursors_right_drag.png')

        # Back to the whole record with the zoom buttons' "-".
        for _ in range(3):
            page.zoom_button('-')
        check(wait_for(lambda: ui.text(page.zoom()) == '1 x', 5), 'zoom shows %r' % ui.text(page.zoom()))
        time.sleep(0.3)
        page.expect(moved, 'zoom 1 x')
        page.save('e2e_cursors_back.png')

        wm_close(x.display, wins[0])
        rc = p.wait(20)
        check(rc == 0, 'exit code %d:\n%s' % (rc, prog.output(p)))
    finally:
        tear_down(p, prog, bus, wm, x)
    print('ok')


if __name__ == '__main__':
    main()

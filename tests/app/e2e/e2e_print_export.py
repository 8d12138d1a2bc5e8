#!/usr/bin/python3
"""Printing and the file export in the real program, driven as a user
drives it, after a recording, in Analyse:
- the Print button of the tool bar is there and enabled; pressed, it shows
  the print preview; its "Print" opens the print dialog, which prints to a
  PDF file; pdftotext finds in it the page header (the note typed, "File
  name:" with the data file's name, the date line) and the channel names;
- a text export into a folder that cannot be written says under the export
  page that it failed, with the exporter's reason, and writes nothing; once
  the folder can be written the same export goes through and says nothing.

usage: e2e_print_export.py KESTROVAN"""
import os
import subprocess
import sys
import time

import xshot

from e2e_record_faults import ReadOnly, start
from e2e_support import XServer, check, tear_down, wait_for
from e2e_ui import Bus


def preview_drawn(ui, wid):
    """The preview right of the side panel: a white sheet with the record's
    coloured traces on it."""
    shot = xshot.Shot(subprocess.run(['xwd', '-id', wid, '-silent'], env=ui.env, check=True,
                                     capture_output=True).stdout)
    white = coloured = total = 0
    for y in range(int(shot.height * 0.15), int(shot.height * 0.9), 4):
        for x in range(int(shot.width * 0.2), int(shot.width * 0.95), 4):
            v = shot.rgb(x, y)
            r, g, b = v >> 16, (v >> 8) & 255, v & 255
            total += 1
            white += v == 0xFFFFFF
            coloured += max(r, g, b) - min(r, g, b) > 60
    return white > total * 0.5 and coloured > 20


def main():
    x = XServer()
    bus = Bus()
    prog = p = None
    try:
        prog, p, road = start(x, bus, sys.argv[1])
        ui = road.ui
        road.measure()
        check(not ui.showing('Print', 'check box'), 'the Print button is there in Measure')
        road.times(100, 95)   # no whole number of blocks
        road.record()
        road.analysed('Test.KVd')

        button = ui.find('Print', 'check box')
        check(ui.enabled(button), 'the Print button is disabled in Analyse')
        ui.click(button)
        check(wait_for(lambda: ui.showing('PRINT MENU', 'label'), 10), 'no print preview')
        check(wait_for(lambda: preview_drawn(ui, road.wid), 5), 'the preview shows no page with traces')
        ui.type_into([t for t in ui.all(role='text') if ui.text(t) == ''][0], 'Bench run 7')
        ui.press('Print', 'label')
        dialog = wait_for(lambda: [w for w in (ui.app.getChildAtIndex(i) for i in range(ui.app.childCount))
                                   if w is not None and w.getRoleName() == 'dialog' and w.name == 'Print'], 10)
        check(dialog, 'no print dialog')
        dialog = dialog[0]
        printer = ui.all(role='combo box', root=dialog)
        check(printer and printer[0].name == 'Print to File (PDF)', 'the printer: %r' % [c.name for c in printer])
        pdf = os.path.join(prog.folder, 'printout.pdf')
        out = [t for t in ui.all(role='text', root=dialog) if t.name == 'Output file:']
        check(out, 'no output file field')
        ui.type_into(out[0], pdf)
        ui.click(ui.all('Print', 'push button', root=dialog)[0])
        check(wait_for(lambda: os.path.exists(pdf) and os.path.getsize(pdf) > 0 and not ui.showing('Cancel'), 20),
              'no PDF printed')
        time.sleep(0.5)
        text = subprocess.run(['pdftotext', '-layout', pdf, '-'], capture_output=True, text=True, check=True).stdout
        words = ' '.join(text.split())
        for want in ('Bench run 7', 'File name:Test.KVd', 'Date:', 'Time:'):
            check(want in words, '%r not in the printout: %r' % (want, words[:400]))
        for ch in range(8):
            check('AI %d' % ch in words, 'channel AI %d not in the printout: %r' % (ch, words[:400]))

        # The file export into the data folder, made read-only.
        ui.press('Export', 'check box')
        ui.press(' File export', 'check box')
        label = ui.find('Export file name', seconds=10)
        lx = label.queryComponent().getExtents(ui.at.DESKTOP_COORDS)
        name_edit = min((t for t in ui.all(role='text')
                         if t.queryComponent().getExtents(ui.at.DESKTOP_COORDS).y > lx.y),
                        key=lambda t: t.queryComponent().getExtents(ui.at.DESKTOP_COORDS).y - lx.y)
        ui.type_into(name_edit, 'result')
        ui.press('Text (*.txt)')
        target = os.path.join(road.data, 'result.txt')
        ro = ReadOnly(road.data)
        try:
            ui.press('Export data', 'push button')
            # The driver's own box ("Error while exporting: ...") when the
            # walk ended on the failure.
            box = ui.message_box(5)
            if box:
                check(any(t.startswith('Error while exporting: ') for t in box[1]), 'the box: %r' % box[1])
                ui.close_box(box[0])
            shown = wait_for(lambda: [c.name for c in ui.all(role='label') if c.name.startswith('Export failed: ')], 10)
            check(shown, 'the export page does not say the export failed')
            reason = 'Operation not permitted' if ro.immutable else 'Permission denied'
            check('Cannot create file ' + road.data in shown[0] and 'result.txt: ' + reason in shown[0],
                  'the failure shown: %r' % shown[0])
            check(not os.path.exists(target), 'a failed export left a file')
        finally:
            ro.undo()
        ui.press('Export data', 'push button')
        check(wait_for(lambda: os.path.exists(target) and os.path.getsize(target) > 0, 10), 'the export wrote nothing')
        check(wait_for(lambda: not [c for c in ui.all(role='label') if c.name.startswith('Export failed')], 5),
              'the failure is still shown after an export that went well')
        check(p.poll() is None, 'the program ended')
    finally:
        tear_down(p, prog, bus, x=x)
    print('ok')


if __name__ == '__main__':
    main()

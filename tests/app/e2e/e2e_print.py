#!/usr/bin/python3
"""Printing in the real program, driven as a user drives it: after a
recording, in Analyse, the Print button of the tool bar is there and
enabled; pressed, it shows the print preview; its "Print" opens the print
dialog, which prints to a PDF file; pdftotext finds in it the page header
(the note typed, "File name:" with the data file's name, the date line)
and the channel names.

usage: e2e_print.py KESTROVAN"""
import os
import subprocess
import sys
import time

from e2e_record import Road
from e2e_support import XServer, check, free_port, wait_for, windows
from e2e_ui import Bus, Ui, program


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
        road = Road(ui, x, wins[0], port, os.path.join(prog.folder, 'Data'))
        road.measure()
        check(not ui.showing('Print', 'check box'), 'the Print button is there in Measure')
        road.times(100, 100)
        road.record()
        road.analysed('Test.KVd')

        button = ui.find('Print', 'check box')
        check(ui.enabled(button), 'the Print button is disabled in Analyse')
        ui.click(button)
        check(wait_for(lambda: ui.showing('PRINT MENU', 'label'), 10), 'no print preview')
        ui.type_into(ui.find('Notes on measurement', 'label') and
                     [t for t in ui.all(role='text') if ui.text(t) == ''][0], 'Bench run 7')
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
        check(p.poll() is None, 'the program ended')
    finally:
        if p is not None and p.poll() is None:
            p.kill()
        prog.cleanup()
        bus.stop()
        x.stop()
    print('ok')


if __name__ == '__main__':
    main()

#!/usr/bin/python3
"""Excel templates on a fresh install, in the real program under a real X
server with a window manager (openbox), driven as a user drives it:
- a recording on the simulated card is exported as text;
- "Export data" for Excel with no template says what is missing (the
  Scripts folder holds no template) and leaves no entry behind;
- "New" makes a template whose workbook LibreOffice wrote; "Export data"
  then fills a copy of it whose values equal the text export (xlrd);
- a template whose workbook Calc cannot open shows its error boxes while
  the export progress window is up: each box lies above that window.
usage: e2e_excel_template.py KESTROVAN"""
import glob
import os
import subprocess
import sys
import time

from e2e_record_faults import start
from e2e_support import WindowManager, XServer, check, tear_down, wait_for, window_name, windows
from e2e_ui import Bus

HERE = os.path.dirname(os.path.abspath(__file__))
XLS_CHECK = os.path.join(HERE, '..', '..', 'ExportObjects', 'xls_check.py')


def labels_starting(ui, prefix):
    return [a for a in ui.all(role='label') if (a.name or '').startswith(prefix)]


def press_ok(ui, seconds=10):
    ui.press('OK', 'push button', seconds)
    check(wait_for(lambda: not ui.all('OK', 'push button'), 10), 'the message box stays')


def export_data(ui):
    ui.press('Export data', 'push button')


def main():
    x = XServer(screen='1366x768x24')
    wm = WindowManager(x.display)
    bus = Bus()
    prog = p = None
    try:
        prog, p, road = start(x, bus, sys.argv[1])
        ui = road.ui
        scripts = os.path.join(prog.folder, 'Scripts')

        # A record, 100 ms before and after the trigger, then its text export.
        road.measure()
        road.times(100, 100)
        road.record()
        road.analysed('Test.KVd')
        road.text_export('rec')
        export_data(ui)
        text = wait_for(lambda: glob.glob(os.path.join(prog.folder, '**', 'rec.txt'), recursive=True), 20)
        check(text, 'the text export wrote no rec.txt')
        text = text[0]

        # Excel with no template: one box that names the missing template.
        ui.press('MS Excel (ActiveX)', 'check box')
        export_data(ui)
        box = wait_for(lambda: labels_starting(ui, 'Excel script not defined.'), 10)
        check(box, 'no message for the missing template')
        check(scripts in box[0].name and '*.xps' in box[0].name, 'the message does not say what is missing: %r'
              % box[0].name)
        press_ok(ui)
        time.sleep(0.5)
        check(not ui.all('OK', 'push button'), 'more boxes followed the first')
        check(not glob.glob(os.path.join(scripts, '*.xps')), 'a template entry was left behind')

        # New: the template and its workbook.
        ui.press('New', 'push button')
        name = wait_for(lambda: [e for e in ui.all(role='text') if (e.name or '').startswith('Setup name')], 10)
        check(name, 'the "Add new template" dialog has no setup name field')
        ui.type_into(name[0], 'MyTpl')
        ui.press('Process', 'push button')
        xps, xlt = os.path.join(scripts, 'Uscript0000.xps'), os.path.join(scripts, 'Uscript0000.xlt')
        check(wait_for(lambda: ui.all('MyTpl', 'list item'), 120), 'the new template is not listed')
        check(os.path.isfile(xps) and os.path.isfile(xlt), 'the template or its workbook is missing')
        check(wait_for(lambda: not windows(x.display, '^Export progress$'), 60), 'the template run does not end')
        r = subprocess.run(['/usr/bin/python3', XLS_CHECK, xlt, '/dev/null'], capture_output=True, text=True)
        check(r.returncode == 0 and 'sheets Results|' in r.stdout, 'the template workbook: %s%s' % (r.stdout,
                                                                                                   r.stderr))

        # Export through it: a filled copy whose values are the text export's.
        ui.press('MyTpl', 'list item')
        export_data(ui)
        book = os.path.join(prog.folder, 'Temp0000.xls')
        check(wait_for(lambda: os.path.isfile(book) and not windows(x.display, '^Export progress$'), 120),
              'the template export wrote no workbook')
        check(not ui.all('OK', 'push button'), 'the template export showed a box')
        r = subprocess.run(['/usr/bin/python3', XLS_CHECK, book, text], capture_output=True, text=True)
        check(r.returncode == 0, 'the workbook differs from the text export: %s%s' % (r.stdout, r.stderr))
        check('folder Data0 rows 2000 sheets 1' in r.stdout, 'unexpected workbook: ' + r.stdout)
        print(r.stdout.strip())

        # A second template whose workbook is then spoilt: its run fails
        # while the progress window is up, and each box opens above it.
        ui.press('New', 'push button')
        name = wait_for(lambda: [e for e in ui.all(role='text') if (e.name or '').startswith('Setup name')], 10)
        ui.type_into(name[0], 'Spoilt')
        ui.press('Process', 'push button')
        check(wait_for(lambda: ui.all('Spoilt', 'list item'), 120), 'the second template is not listed')
        check(wait_for(lambda: not windows(x.display, '^Export progress$'), 60), 'the second run does not end')
        with open(os.path.join(scripts, 'Uscript0001.xlt'), 'w') as f:
            f.write('no workbook')
        ui.press('Spoilt', 'list item')
        export_data(ui)
        boxes = 0
        deadline = time.time() + 90
        while time.time() < deadline:
            progress = windows(x.display, '^Export progress$')
            ok = ui.all('OK', 'push button')
            if ok and progress:
                # The box: a window of the program other than the main and
                # the progress window (a message box has no title).
                main, bar = int(road.wid), int(progress[0])
                stack = wm.stacking()
                others = [w for w in stack if w not in (main, bar)]
                check(bar in stack and others, 'no box among the managed windows: %r' % stack)
                check(all(stack.index(w) > stack.index(bar) for w in others),
                      'a box lies below the progress window: %r' % [window_name(x.display, str(w)) for w in others])
                boxes += 1
                ui.click(ok[0])
                time.sleep(0.5)
            elif not progress and boxes:
                break
            else:
                time.sleep(0.2)
        check(boxes >= 1, 'the spoilt template showed no box during its run')
        print('ok: %d boxes above the progress window' % boxes)
    finally:
        tear_down(p, prog, bus, wm, x)
    print('ok')


if __name__ == '__main__':
    main()

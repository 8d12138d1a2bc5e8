#!/usr/bin/python3
"""Excel templates in the real program under a real X server with a window
manager (openbox), driven as a user drives it:
- a recording on the simulated card is exported as text;
- "Export data" for Excel with no template runs the template export, which
  reports its database missing (under the export page);
- "New" with nothing to copy writes the template without a workbook, and
  its first run reports the same;
- "New" on a template whose workbook LibreOffice wrote copies that
  workbook and fills the copy; "Export data" then fills a copy of it whose
  values equal the text export (xlrd) and whose DataInfo sheet names the
  data file;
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


def answer_boxes(ui, seconds=20):
    """Presses OK on every box that comes within a few seconds of the last."""
    n = 0
    while True:
        ok = wait_for(lambda: ui.all('OK', 'push button'), seconds if n == 0 else 3)
        if not ok:
            return n
        ui.click(ok[0])
        time.sleep(0.5)
        n += 1


def new_template(ui, name):
    ui.press('New', 'push button')
    field = wait_for(lambda: [e for e in ui.all(role='text') if (e.name or '').startswith('Setup name')], 10)
    check(field, 'the "Add new template" dialog has no setup name field')
    ui.type_into(field[0], name)
    ui.press('Process', 'push button')


def calc_workbook(folder, scripts):
    """Scripts/Results.xls, one sheet "Results", written by LibreOffice from
    a CSV file (a profile of its own, apart from the program's Calc)."""
    csv = os.path.join(folder, 'Results.csv')
    with open(csv, 'w') as f:
        f.write('Results of,the template\n')
    r = subprocess.run(['soffice', '-env:UserInstallation=file://' + os.path.join(folder, 'lo_profile'), '--headless',
                        '--convert-to', 'xls', '--outdir', scripts, csv], capture_output=True, text=True, timeout=120)
    book = os.path.join(scripts, 'Results.xls')
    check(os.path.isfile(book), 'LibreOffice wrote no workbook: %s%s' % (r.stdout, r.stderr))
    return book


def main():
    x = XServer(screen='1366x768x24')
    wm = WindowManager(x.display)
    bus = Bus()
    prog = p = None
    try:
        prog, p, road = start(x, bus, sys.argv[1])
        ui = road.ui
        scripts = os.path.join(prog.folder, 'Scripts')

        # A record, 100 ms before and 95 ms after the trigger (1950 samples,
        # stored as five whole blocks), then its text export.
        road.measure()
        road.times(100, 95)
        road.record()
        road.analysed('Test.KVd')
        road.text_export('rec')
        export_data(ui)
        text = wait_for(lambda: glob.glob(os.path.join(prog.folder, '**', 'rec.txt'), recursive=True), 20)
        check(text, 'the text export wrote no rec.txt')
        text = text[0]

        # Excel with no template: the template export runs and reports its
        # database missing.
        ui.press('MS Excel (ActiveX)', 'check box')
        export_data(ui)
        answer_boxes(ui)
        check(wait_for(lambda: labels_starting(ui, 'Export failed: Template database not found.'), 20),
              'the export page does not say the database is missing')
        check(not glob.glob(os.path.join(scripts, '*.xps')), 'a template appeared')

        # New with nothing to copy (the list is empty): the template, without
        # a workbook; its first run reports the database missing. A template
        # whose workbook Calc wrote is put beside it meanwhile (the list
        # shows it once New has read the folder again).
        book = calc_workbook(prog.folder, scripts)
        with open(os.path.join(scripts, 'Report.xps'), 'w', newline='\r\n') as f:
            f.write('[Excel]\nName=Report\nDescription=from Calc\nDatabaseName=Scripts/%s\nOutputScript=Results\n'
                    % os.path.basename(book))
        new_template(ui, 'Bare')
        answer_boxes(ui, 60)
        check(wait_for(lambda: ui.all('Bare', 'list item'), 60), 'the new template is not listed')
        check(os.path.isfile(os.path.join(scripts, 'Uscript0000.xps')), 'the template file is missing')
        check(not os.path.exists(os.path.join(scripts, 'Uscript0000.xlt')), 'a workbook was made from nothing')
        check(labels_starting(ui, 'Export failed: Template database not found.'),
              'the first run of a template without a workbook does not say so')

        # New on the template whose workbook Calc wrote copies the workbook,
        # and the new template's first run fills the copy and saves it as a
        # template.
        ui.press('Report', 'list item')
        new_template(ui, 'MyTpl')
        xlt = os.path.join(scripts, 'Uscript0001.xlt')
        check(wait_for(lambda: ui.all('MyTpl', 'list item'), 120), 'the new template is not listed')
        check(wait_for(lambda: not windows(x.display, '^Export progress$'), 60), 'the template run does not end')
        check(os.path.isfile(xlt), 'the copied workbook is missing')
        check(not ui.all('OK', 'push button'), 'the template run showed a box')
        r = subprocess.run(['/usr/bin/python3', XLS_CHECK, xlt, '/dev/null'], capture_output=True, text=True)
        check(r.returncode == 0 and 'sheets Results|' in r.stdout and 'Data0' in r.stdout,
              'the template workbook: %s%s' % (r.stdout, r.stderr))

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
        # Its DataInfo sheet names the recorded file.
        named = [line.split('|', 1)[1] for line in r.stdout.splitlines() if line.startswith('info Datafile:|')]
        check(named and os.path.exists(named[0]) and
              os.path.samefile(named[0], os.path.join(prog.folder, 'Data', 'Test.KVd')),
              'the DataInfo sheet names %r' % named)
        print(r.stdout.strip())

        # A second template whose workbook is then spoilt: its run fails
        # while the progress window is up, and each box opens above it.
        new_template(ui, 'Spoilt')
        check(wait_for(lambda: ui.all('Spoilt', 'list item'), 120), 'the second template is not listed')
        check(wait_for(lambda: not windows(x.display, '^Export progress$'), 60), 'the second run does not end')
        with open(os.path.join(scripts, 'Uscript0002.xlt'), 'w') as f:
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

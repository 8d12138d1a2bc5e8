#!/usr/bin/python3
"""The real program under a real X server, started with a damaged
global-header design (Data.gh in the program folder): the folder tree's
level count says 0x7f000001. The first activation reads the header design: the
damage is said once, under the field reader's name, in ErrorLog.txt and the
caption, and the program goes on (remote control answers, SIGTERM ends it
cleanly). Before, the reading went on from the middle of the field and a
second report followed.
usage: e2e_damaged_header.py KESTROVAN"""
import os
import signal
import sys

from e2e_support import Program, XServer, check, command, free_port, wait_for, window_name, windows

# A header of every field kind (the golden dump of the header's tests).
GOLDEN = bytes.fromhex(
    '476c6f62616c5f4865616465725f56312e30308653657474696e01000000440300000048647201008753657474696e86'
    '67684f626a730700000001864465734f626a0100000002000000496e874465734f626a86496e704f626a010000000100'
    '00007687496e704f626a02864465734f626a010000000100000053874465734f626a8653656c4f626a01000000010600'
    '0000610d0a620d0a010000008753656c4f626a03864465734f626a01000000010000004d874465734f626a864d656d4f'
    '626a0100000007000000782c2279207a2202000000874d656d4f626a05864465734f626a010000000100000046874465'
    '734f626a86466c6e4f626a0100000087466c6e4f626a04864465734f626a010000000100000044874465734f626a8644'
    '69724f626a01000000000101000000010000004c00874469724f626a06864465734f626a010000000300000044697687'
    '4465734f626a07864465734f626a0100000003000000536e64874465734f626a8767684f626a73')
REPORT = 'Invalid level count 2130706433 in stream in module "TDirObject.LoadFromReader"'


def damaged():
    b = bytearray(GOLDEN)
    at = b.find(b'\x86DirObj')
    check(at > 0, 'no folder tree in the golden header')
    # After the marker, the version and the root and levels flags.
    b[at + 7 + 4 + 1 + 1:at + 7 + 4 + 1 + 1 + 4] = (0x7f000001).to_bytes(4, 'little')
    return bytes(b)


def log_lines(folder):
    path = os.path.join(folder, 'ErrorLog.txt')
    if not os.path.exists(path):
        return []
    with open(path, 'rb') as f:
        return f.read().decode('cp1252').splitlines()


def main():
    x = XServer()
    prog = Program(sys.argv[1], x)
    try:
        with open(os.path.join(prog.folder, 'Data.gh'), 'wb') as f:
            f.write(damaged())
        port = free_port()
        p = prog.start('/P', str(port))
        wins = wait_for(lambda: windows(x.display), 30)
        check(wins, 'no window appeared:\n' + prog.output(p)[-3000:])
        check(wait_for(lambda: 'remote control listens' in prog.output(p), 20),
              'remote control does not listen:\n' + prog.output(p)[-3000:])
        check(wait_for(lambda: any(REPORT in l for l in log_lines(prog.folder)), 20),
              'the damage is not reported:\n%r' % log_lines(prog.folder))
        # Answered on the main thread after the report: the start went on.
        code, data = command(port, b'TEST')
        check(code == b'OK\x00\x00' and data.startswith(b'Kestrovan '), 'TEST answered %r %r' % (code, data))
        lines = log_lines(prog.folder)
        check(len(lines) == 1 and lines[0].startswith('Error: ' + REPORT), 'ErrorLog.txt holds:\n%s' % '\n'.join(lines))
        # xprop shows the quotes of the text escaped and drops the last one.
        caption = window_name(x.display, windows(x.display)[0]).replace('\\"', '"')
        check(caption.startswith('Kestrovan !!ERROR!!: ' + REPORT.rstrip('"')), 'caption %r' % caption)
        p.send_signal(signal.SIGTERM)
        rc = p.wait(20)
        check(rc == 0, 'exit code %d:\n%s' % (rc, prog.output(p)[-3000:]))
    finally:
        prog.cleanup()
        x.stop()
    print('ok')


if __name__ == '__main__':
    main()

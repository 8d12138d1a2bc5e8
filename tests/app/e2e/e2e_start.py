#!/usr/bin/python3
"""The real program under a real X server: a window titled "Kestrovan"
appears on the simulated card without a Setup.ini (the defaults; the start
writes none), the remote-control port given on the command line answers,
and SIGTERM closes the window as the user would (the close keys are
written).  usage: e2e_start.py KESTROVAN"""
import os
import signal
import sys
import time

from e2e_support import Program, XServer, check, command, free_port, wait_for, window_name, windows


def main():
    x = XServer()
    prog = Program(sys.argv[1], x)
    try:
        port = free_port()
        p = prog.start('/P', str(port))
        wins = wait_for(lambda: windows(x.display), 20)
        check(wins, 'no window appeared:\n' + prog.output(p))
        check(window_name(x.display, wins[0]) == 'Kestrovan', 'caption: ' + window_name(x.display, wins[0]))
        log = wait_for(lambda: 'remote control listens' in prog.output(p) and prog.output(p), 10)
        check(log and 'driver No A/D hardware' in log, 'the simulated card is not the driver:\n' + prog.output(p))
        check('listens on port %d' % port in log, 'remote port:\n' + log)
        check(not os.path.exists(os.path.join(prog.folder, 'Setup.ini')), 'the start made a Setup.ini')
        code, data = command(port, b'TEST')
        check(code == b'OK\x00\x00' and data == b'Kestrovan 6.5.2 b02', 'TEST answered %r %r' % (code, data))
        code, data = command(port, b'REC?')
        check(code == b'OK\x00\x00' and data == b'N', 'REC? answered %r %r' % (code, data))
        p.send_signal(signal.SIGTERM)
        t0 = time.time()
        rc = p.wait(15)
        check(rc == 0, 'exit code %d:\n%s' % (rc, prog.output(p)))
        check(time.time() - t0 < 10, 'the close took too long')
        check('closing on a signal' in prog.output(p), 'SIGTERM did not take the close path')
        ini = prog.ini()
        check(ini.get('Position', 'WindowState') == '0', 'WindowState not written at close')
        check(ini.has_option('Position', 'Width'), 'the window size is not written at close')
        check(ini.get('Scope', 'SamplingTypeIndex') == '1', 'SamplingTypeIndex not written at close')
    finally:
        prog.cleanup()
        x.stop()
    print('ok')


if __name__ == '__main__':
    main()

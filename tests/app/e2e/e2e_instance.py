#!/usr/bin/python3
"""The single-instance guard of the real program: a second start without
"/M" ends within 2 s without a window and brings the first to the front;
with "/M" it runs beside the first.  usage: e2e_instance.py KESTROVAN"""
import signal
import sys
import time

from e2e_support import Program, XServer, check, free_port, wait_for, windows


def main():
    x = XServer()
    prog = Program(sys.argv[1], x)
    try:
        first = prog.start('/P', str(free_port()))
        check(wait_for(lambda: windows(x.display), 20), 'the first window did not appear:\n' + prog.output(first))
        check(wait_for(lambda: 'remote control listens' in prog.output(first), 10), prog.output(first))
        t0 = time.time()
        second = prog.start('/P', str(free_port()))
        rc = second.wait(10)
        took = time.time() - t0
        check(rc == 0, 'second start: exit code %d' % rc)
        check(took < 2.0, 'the second start took %.2f s' % took)
        check('another instance runs' in prog.output(second), prog.output(second))
        check('remote control' not in prog.output(second), 'the second start opened the remote port')
        check(wait_for(lambda: 'brought to the front' in prog.output(first), 5), 'the first was not brought forward')
        check(len(windows(x.display)) == 1, 'a second window appeared')

        third = prog.start('/m', '/P', str(free_port()))
        check(wait_for(lambda: len(windows(x.display)) == 2, 20), 'with /M no second window:\n' + prog.output(third))
        time.sleep(0.5)
        check(third.poll() is None, 'with /M the program ended')
        for p in (third, first):
            p.send_signal(signal.SIGTERM)
            check(p.wait(15) == 0, prog.output(p))
    finally:
        prog.cleanup()
        x.stop()
    print('ok')


if __name__ == '__main__':
    main()

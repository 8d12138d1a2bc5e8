#!/usr/bin/python3
"""Remote control as the user of the real program meets it, under a real X
server: with RemoteAllowedHosts=127.0.0.1 in Setup.ini a client from
127.0.0.1 is served, and while it is connected the status line keeps its
four panels and names no address (read through the accessibility bus, and
in a window dump); a client from 127.0.0.2 is closed without an answer and
its address is in ErrorLog.txt; the connect is said in the program's log.

usage: e2e_remote_hosts.py KESTROVAN   (review pictures into $KV_PNG_DIR)"""
import os
import signal
import socket
import struct
import subprocess
import sys
import time

from e2e_support import XServer, check, frame, free_port, tear_down, wait_for, windows
from e2e_ui import Bus, Ui, program
import xshot


def ask(s, code):
    """One command on an open connection: (code, data), or None when the
    server closed it."""
    s.sendall(frame(code))
    buf = b''
    while True:
        p = buf.find(b'\x02')
        if p >= 0 and len(buf) >= p + 9:
            (n,) = struct.unpack_from('<i', buf, p + 5)
            if len(buf) >= p + 10 + n:
                return buf[p + 1:p + 5], buf[p + 9:p + 9 + n]
        try:
            chunk = s.recv(4096)
        except (ConnectionResetError, socket.timeout):
            return None
        if not chunk:
            return None
        buf += chunk


def connect(port, source):
    s = socket.socket()
    s.settimeout(10)
    s.bind((source, 0))
    s.connect(('127.0.0.1', port))
    return s


def main():
    x = XServer()
    bus = Bus()
    prog = program(sys.argv[1], x, bus)
    try:
        with open(os.path.join(prog.folder, 'Setup.ini'), 'w', encoding='cp1252', newline='') as f:
            f.write('[General]\r\nRemoteAllowedHosts=127.0.0.1\r\n')
        port = free_port()
        p = prog.start('/P', str(port))
        wins = wait_for(lambda: windows(x.display), 30)
        check(wins, 'no window appeared:\n' + prog.output(p))
        check(wait_for(lambda: 'listens on port %d for 127.0.0.1' % port in prog.output(p), 20),
              'remote control does not listen for 127.0.0.1 only:\n' + prog.output(p))
        ui = Ui(x.display)

        def status_line():
            """The status line's panels (the storing panel's frame holds
            them), and every label text of the window."""
            labels = ui.all(role='label')
            storing = [a for a in labels if (a.name or '').strip() == 'No A/D hardware']
            check(storing, 'no storing panel in the status line: %r' % [a.name for a in labels])
            bar = storing[0].parent
            panels = [bar.getChildAtIndex(i) for i in range(bar.childCount)]
            return [c for c in panels if c is not None and c.getRoleName() == 'label'], [a.name or '' for a in labels]

        panels, _ = status_line()
        check(len(panels) == 4, 'the status line holds %d panels before a client came' % len(panels))
        client = connect(port, '127.0.0.1')
        answer = ask(client, b'TEST')
        check(answer is not None and answer[0] == b'OK\x00\x00', 'TEST from 127.0.0.1 answered %r' % (answer,))
        time.sleep(1.0)
        panels, texts = status_line()
        check(len(panels) == 4, 'the status line holds %d panels with a client connected: %r'
              % (len(panels), [c.name for c in panels]))
        check(not [t for t in texts if '127.0.0.1' in t], 'the window names the client: %r' % texts)
        png_dir = os.environ.get('KV_PNG_DIR')
        if png_dir:
            shot = subprocess.run(['xwd', '-id', wins[0], '-silent'], env=dict(os.environ, DISPLAY=x.display),
                                  check=True, capture_output=True).stdout
            xshot.Shot(shot).save_png(os.path.join(png_dir, 'e2e_remote_hosts.png'))
        other = connect(port, '127.0.0.2')
        refused = ask(other, b'TEST')
        check(refused is None, 'a client from 127.0.0.2 was answered %r' % (refused,))
        other.close()
        log = os.path.join(prog.folder, 'ErrorLog.txt')
        check(wait_for(lambda: os.path.exists(log) and 'connection from 127.0.0.2 refused' in open(log).read(), 10),
              'the refusal is not in the error log')
        check('client 127.0.0.1 connected' in prog.output(p), 'the connect is not logged:\n' + prog.output(p))
        panels, texts = status_line()
        check(len(panels) == 4 and not [t for t in texts if '127.0.0' in t],
              'the status line after the refusal: %r' % [c.name for c in panels])
        client.close()
        p.send_signal(signal.SIGTERM)
        check(p.wait(15) == 0, 'exit:\n' + prog.output(p))
    finally:
        tear_down(prog=prog, bus=bus, x=x)
    print('ok')


if __name__ == '__main__':
    main()

#!/usr/bin/python3
"""Remote control as the user of the real program meets it, under a real X
server: with RemoteAllowedHosts=127.0.0.1 in Setup.ini a client from
127.0.0.1 is served and the status line names it while it is connected
(read through the accessibility bus, and in a window dump); a client from
127.0.0.2 is closed without an answer and its address is in ErrorLog.txt;
the connect is said in the program's log.

usage: e2e_remote_hosts.py KESTROVAN   (review pictures into $KV_PNG_DIR)"""
import os
import signal
import socket
import struct
import subprocess
import sys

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

        def panel():
            for a in ui.all(role='label'):
                if 'Remote control' in (a.name or ''):
                    return a.name.strip()
            return ''

        check(panel() == '', 'the remote panel shows before a client came: %r' % panel())
        client = connect(port, '127.0.0.1')
        answer = ask(client, b'TEST')
        check(answer is not None and answer[0] == b'OK\x00\x00', 'TEST from 127.0.0.1 answered %r' % (answer,))
        check(wait_for(lambda: panel() == 'Remote control: 127.0.0.1', 10), 'the status line shows %r' % panel())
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
        check('127.0.0.2' not in panel(), 'the refused client is shown: %r' % panel())
        client.close()
        check(wait_for(lambda: '127.0.0.1' not in panel(), 10), 'the address stays after the client left')
        p.send_signal(signal.SIGTERM)
        check(p.wait(15) == 0, 'exit:\n' + prog.output(p))
    finally:
        tear_down(prog=prog, bus=bus, x=x)
    print('ok')


if __name__ == '__main__':
    main()

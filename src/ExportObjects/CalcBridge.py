"""Kestrovan's bridge to LibreOffice Calc (the Excel export's backend).

Started by the program with a connected socket on fd 3 and the arguments
  <LibreOffice program folder> <profile folder> <pipe name> <windows 0/1>
It starts soffice.bin with its own profile and pipe, connects over UNO and
then answers requests until "quit" or the end of the socket. A frame is a
uint32 LE byte count and that many bytes of fields, each a uint32 LE length
and UTF-8 text. Requests are a command and its arguments; replies start
with "ok" (then values) or "err" (then the message). The first frame is
sent unasked: "ok" and the soffice process id, "missing" and why, or "err".

soffice is started with PR_SET_PDEATHSIG, as this process is by the
program, so neither outlives its parent whatever way that ends."""
import ctypes
import os
import re
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

PR_SET_PDEATHSIG = 1
START_LIMIT = 90.0
# Rows per setDataArray call: bounds the memory of one call, not its count.
PASTE_CHUNK = 4096
FILTERS = {"": "MS Excel 97", "17": "MS Excel 97 Vorlage/Template"}


class Failure(Exception):
    pass


class Channel:
    def __init__(self, sock):
        self.sock = sock

    def _exact(self, n):
        parts = []
        while n:
            b = self.sock.recv(min(n, 1 << 20))
            if not b:
                return None
            parts.append(b)
            n -= len(b)
        return b"".join(parts)

    def read(self):
        head = self._exact(4)
        if head is None:
            return None
        (size,) = struct.unpack("<I", head)
        body = self._exact(size) if size else b""
        if body is None:
            return None
        fields, pos = [], 0
        while pos + 4 <= len(body):
            (n,) = struct.unpack_from("<I", body, pos)
            pos += 4
            fields.append(body[pos:pos + n].decode("utf-8", "replace"))
            pos += n
        return fields

    def write(self, fields):
        body = b"".join(struct.pack("<I", len(b)) + b for b in (f.encode("utf-8") for f in fields))
        self.sock.sendall(struct.pack("<I", len(body)) + body)


def die_with_parent():
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


class Office:
    def __init__(self, uno, program, profile, pipe, windows):
        self.uno = uno
        self.pipe = pipe
        self.windows = windows
        self.args = [os.path.join(program, "soffice.bin"),
                     "-env:UserInstallation=" + uno.systemPathToFileUrl(profile),
                     "--invisible", "--nologo", "--norestore", "--nodefault", "--nolockcheck",
                     "--accept=pipe,name=%s;urp;" % pipe]
        if not windows:
            self.args.insert(2, "--headless")
        self.log = open(os.path.join(os.path.dirname(profile), "soffice.log"), "ab")
        self.proc = None
        self.ctx = None
        self.desktop = None
        self.objects = {}
        self.next_id = 1
        self.selection = {}
        self.docs = []
        self.dead = None

    def spawn(self):
        self.proc = subprocess.Popen(self.args, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
                                     preexec_fn=die_with_parent, close_fds=True)

    def start(self):
        from com.sun.star.connection import NoConnectException
        self.spawn()
        local = self.uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        url = "uno:pipe,name=%s;urp;StarOffice.ComponentContext" % self.pipe
        limit = time.monotonic() + START_LIMIT
        while True:
            try:
                self.ctx = resolver.resolve(url)
                break
            except NoConnectException:
                rc = self.proc.poll()
                # A new profile makes the first start end with 81 and ask
                # for a restart (what the soffice script does for it).
                if rc == 81:
                    self.spawn()
                elif rc is not None:
                    raise Failure("LibreOffice Calc could not be started (exit code %d)%s" % (rc, self.last_words()))
                elif time.monotonic() > limit:
                    raise Failure("LibreOffice Calc did not start within %d s" % START_LIMIT)
                time.sleep(0.05)
        self.desktop = self.ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", self.ctx)

    def last_words(self):
        try:
            with open(self.log.name, "rb") as f:
                f.seek(0, 2)
                f.seek(max(0, f.tell() - 4096))
                lines = [l.strip() for l in f.read().decode("utf-8", "replace").splitlines() if l.strip()]
        except OSError:
            return ""
        return (": " + lines[-1][:300]) if lines else ""

    def ended(self):
        return self.proc is None or self.proc.poll() is not None

    def obituary(self):
        rc = self.proc.poll()
        how = ("signal %d" % -rc) if rc < 0 else ("exit code %d" % rc)
        return "LibreOffice Calc ended unexpectedly (%s)" % how

    def died(self):
        # A bridge that broke because the office died may say so before
        # the office is seen ended.
        if self.ended():
            return True
        try:
            self.proc.wait(0.5)
        except subprocess.TimeoutExpired:
            return False
        return True

    # ---- objects by id ----
    def add(self, kind, obj, doc=None):
        oid = str(self.next_id)
        self.next_id += 1
        self.objects[oid] = (kind, obj, doc)
        return oid

    def get(self, oid, kind):
        entry = self.objects.get(oid)
        if entry is None or entry[0] != kind:
            raise Failure("No such %s" % kind)
        return entry

    def prop(self, name, value):
        from com.sun.star.beans import PropertyValue
        p = PropertyValue()
        p.Name = name
        p.Value = value
        return p

    # ---- commands ----
    def cmd_new(self):
        doc = self.desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (self.prop("Hidden", True),))
        # A new workbook has the three default sheets of the program it
        # stands in for, whatever language this Calc speaks.
        sheets = doc.Sheets
        first = sheets.getByIndex(0)
        first.setName("Sheet1")
        while sheets.getCount() > 1:
            sheets.removeByName(sheets.getByIndex(1).getName())
        sheets.insertNewByName("Sheet2", 1)
        sheets.insertNewByName("Sheet3", 2)
        self.docs.append(doc)
        return [self.add("book", doc)]

    def cmd_open(self, path, update):
        if not os.path.isfile(path):
            raise Failure("%s does not exist" % path)
        args = (self.prop("Hidden", True), self.prop("MacroExecutionMode", 0),
                self.prop("UpdateDocMode", 1 if update == "1" else 0))
        doc = self.desktop.loadComponentFromURL(self.uno.systemPathToFileUrl(os.path.abspath(path)), "_blank", 0,
                                                args)
        if doc is None:
            raise Failure("%s is no workbook" % path)
        if not doc.supportsService("com.sun.star.sheet.SpreadsheetDocument"):
            doc.close(True)
            raise Failure("%s is no workbook" % path)
        self.docs.append(doc)
        return [self.add("book", doc)]

    def cmd_sheet(self, book, name):
        doc = self.get(book, "book")[1]
        sheets = doc.Sheets
        # The names in one call, not one call per sheet.
        for n in sheets.getElementNames():
            if n.casefold() == name.casefold():
                return [self.add("sheet", sheets.getByName(n), doc)]
        raise Failure("The workbook has no sheet %s" % name)

    def cmd_addsheet(self, book):
        doc = self.get(book, "book")[1]
        sheets = doc.Sheets
        taken = {n.casefold() for n in sheets.getElementNames()}
        n = sheets.getCount() + 1
        while ("sheet%d" % n) in taken:
            n += 1
        name = "Sheet%d" % n
        sheets.insertNewByName(name, sheets.getCount())
        return [self.add("sheet", sheets.getByName(name), doc)]

    def cmd_name(self, sheet, name):
        _, s, doc = self.get(sheet, "sheet")
        if s.getName() == name:
            return []
        if doc.Sheets.hasByName(name):
            raise Failure("A sheet named %s exists already" % name)
        s.setName(name)
        if s.getName() != name:
            raise Failure("%s cannot name a sheet" % name)
        return []

    def controller(self, doc):
        c = doc.getCurrentController()
        if c is None:
            raise Failure("The workbook has no view")
        return c

    def cmd_activate(self, sheet):
        _, s, doc = self.get(sheet, "sheet")
        self.controller(doc).setActiveSheet(s)
        return []

    def cmd_delete(self, sheet):
        _, s, doc = self.get(sheet, "sheet")
        if doc.Sheets.getCount() < 2:
            raise Failure("The last sheet of a workbook cannot be deleted")
        doc.Sheets.removeByName(s.getName())
        del self.objects[sheet]
        return []

    def cmd_select(self, sheet, row1, col1, row2, col2):
        _, s, doc = self.get(sheet, "sheet")
        r1, c1, r2, c2 = (int(v) - 1 for v in (row1, col1, row2, col2))
        if min(r1, c1, r2, c2) < 0:
            raise Failure("Cell outside the sheet")
        rng = s.getCellRangeByPosition(min(c1, c2), min(r1, r2), max(c1, c2), max(r1, r2))
        self.controller(doc).select(rng)
        # The selection is the workbook's, as in a window: Paste on any
        # of its sheets starts there.
        self.selection[id(doc)] = (min(r1, r2), min(c1, c2))
        return []

    def cmd_paste(self, sheet, sep, text):
        from com.sun.star.lang import IndexOutOfBoundsException as OutOfBounds
        _, s, doc = self.get(sheet, "sheet")
        row0, col0 = self.selection.get(id(doc), (0, 0))
        lines = re.split(r"\r\n|\r|\n", text)
        if lines and lines[-1] == "":
            lines.pop()
        number_text = r"[+-]?(?:\d+(?:%s\d*)?|%s\d+)(?:[eE][+-]?\d+)?" % (re.escape(sep), re.escape(sep))
        number = re.compile(number_text)

        def cell(t):
            if number.fullmatch(t):
                return float(t.replace(sep, "."))
            return t

        # The block is as wide as its widest row without trailing empty
        # cells; the cells are parsed chunk by chunk, so that a full sheet
        # of text never lives as millions of small strings at once.
        width = 0
        for line in lines:
            cut = line.rstrip("\t")
            if cut:
                width = max(width, cut.count("\t") + 1)
        if width == 0:
            return []
        # Rows of exactly width numbers (the data rows of an export) are
        # checked a row at a time and converted in one go; any other row
        # goes cell by cell. Both give the same cells.
        row_of_numbers = re.compile("%s(?:\t%s){%d}\t*" % (number_text, number_text, width - 1))
        for start in range(0, len(lines), PASTE_CHUNK):
            part = lines[start:start + PASTE_CHUNK]
            data = []
            for line in part:
                if row_of_numbers.fullmatch(line):
                    values = line.split("\t", width)[:width]
                    if sep != ".":
                        values = [v.replace(sep, ".") for v in values]
                    data.append(tuple(map(float, values)))
                    continue
                cells = [cell(t) for t in line.split("\t")[:width]]
                data.append(tuple(cells) + ("",) * (width - len(cells)))
            try:
                rng = s.getCellRangeByPosition(col0, row0 + start, col0 + width - 1, row0 + start + len(part) - 1)
            except OutOfBounds:
                raise Failure("The pasted text does not fit on the sheet")
            rng.setDataArray(tuple(data))
        return []

    def cmd_saveas(self, book, path, fmt, overwrite):
        doc = self.get(book, "book")[1]
        if fmt not in FILTERS:
            raise Failure("File format %s is not supported" % fmt)
        folder = os.path.dirname(os.path.abspath(path)) or "/"
        if not os.path.isdir(folder):
            raise Failure("Could not save the workbook as %s: the folder does not exist" % path)
        if not writable(folder):
            raise Failure("Could not save the workbook as %s: the folder is not writable" % path)
        if overwrite != "1" and os.path.exists(path):
            raise Failure("Could not save the workbook as %s: the file exists" % path)
        args = (self.prop("FilterName", FILTERS[fmt]), self.prop("Overwrite", True))
        try:
            doc.storeAsURL(self.uno.systemPathToFileUrl(os.path.abspath(path)), args)
        except Exception as e:
            if self.died():
                raise
            raise Failure("Could not save the workbook as %s: %s" % (path, message(e)))
        return []

    def cmd_show(self, book):
        doc = self.get(book, "book")[1]
        if self.windows:
            frame = self.controller(doc).getFrame()
            window = frame.getContainerWindow()
            window.setVisible(True)
            frame.getComponentWindow().setVisible(True)
            window.toFront()
        return []

    def quit(self, keep_changes=False):
        if self.proc is None:
            return
        if not self.ended():
            for doc in self.docs:
                try:
                    # A workbook left open for the user keeps what was done
                    # in it: into its own file, in the format it has.
                    if keep_changes and doc.isModified() and doc.hasLocation() and not doc.isReadonly():
                        doc.store()
                except Exception:
                    pass
                try:
                    doc.close(True)
                except Exception:
                    pass
            try:
                self.desktop.terminate()
            except Exception:
                pass
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        self.proc.wait()


def writable(folder):
    # Tried, not asked: access() says yes to root everywhere.
    try:
        fd, probe = tempfile.mkstemp(dir=folder, prefix=".kv-write-")
    except OSError:
        return False
    os.close(fd)
    os.unlink(probe)
    return True


def message(e):
    text = getattr(e, "Message", "") or str(e)
    return text.strip() or type(e).__name__


def main():
    program, profile, pipe, windows = sys.argv[1:5]
    channel = Channel(socket.socket(fileno=3))
    try:
        import uno
    except ImportError:
        channel.write(["missing", "python3-uno is not installed"])
        return
    if not os.access(os.path.join(program, "soffice.bin"), os.X_OK):
        channel.write(["missing", "LibreOffice Calc is not installed (no soffice.bin in %s)" % program])
        return
    office = Office(uno, program, profile, pipe, windows == "1")
    try:
        office.start()
    except Exception as e:
        office.quit()
        channel.write(["err", message(e)])
        return
    channel.write(["ok", str(office.proc.pid)])
    try:
        serve(office, channel)
    finally:
        office.quit()


def serve(office, channel):
    while True:
        # While idle, notice an office that the user has closed.
        ready, _, _ = select.select([channel.sock], [], [], 1.0)
        if not ready:
            if office.ended():
                if office.windows:
                    return
                office.dead = office.dead or office.obituary()
            continue
        request = channel.read()
        if request is None or not request:
            return
        command, args = request[0], request[1:]
        if command == "quit":
            office.quit(args[:1] == ["keep"])
            channel.write(["ok"])
            return
        if office.dead:
            channel.write(["err", office.dead])
            continue
        handler = getattr(office, "cmd_" + command, None)
        try:
            if handler is None:
                raise Failure("Unknown request %s" % command)
            reply = ["ok"] + handler(*args)
        except Exception as e:
            if office.ended() if isinstance(e, Failure) else office.died():
                office.dead = office.obituary()
                reply = ["err", office.dead]
            elif isinstance(e, Failure):
                reply = ["err", str(e)]
            else:
                reply = ["err", "LibreOffice Calc: " + message(e)]
        channel.write(reply)


if __name__ == "__main__":
    main()

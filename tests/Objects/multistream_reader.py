#!/usr/bin/python3
"""Independent reader of the paged multi-stream container.

Usage: multistream_reader.py CONTAINER OUTDIR

Writes OUTDIR/meta.txt (one "key value" per line) and OUTDIR/<i>.bin with the
data of stream i, following the page links from each stream's first page to
its last page. Written from the file layout only:

  0    25  magic "MULTI_STREAM_FILE_VER0100"
  25    4  int32 description length L (<= 96)
  29   96  description, zero padded
  125   1  open flag
  126  44  entry of the index stream
  170 ...  pages: "PAGE", int32 number, int64 prev, int64 next, data

Entry: int64 entry position, 8-byte name, int64 first page, int64 last page,
int32 used bytes in the last page, int32 last page number, int32 page size.
Index stream data: int32 N, then N entries.
"""
import os
import struct
import sys

MAGIC = b"MULTI_STREAM_FILE_VER0100"


def fail(msg):
    sys.stderr.write(msg + "\n")
    sys.exit(2)


def parse_entry(raw):
    pos, name, first, last, used, last_no, page_size = struct.unpack("<q8sqqiii", raw)
    return {
        "entry_pos": pos,
        "name": name.split(b"\0", 1)[0].decode("cp1252"),
        "first": first,
        "last": last,
        "used": used,
        "last_no": last_no,
        "page_size": page_size,
    }


def stream_data(f, entry):
    """Data of one stream, checking every page header on the way."""
    out = bytearray()
    pos = entry["first"]
    prev = -1
    ps = entry["page_size"]
    for number in range(entry["last_no"] + 1):
        f.seek(pos)
        tag, num, p_prev, p_next = struct.unpack("<4siqq", f.read(24))
        if tag != b"PAGE" or num != number or p_prev != prev:
            fail("bad page %d of %s at %d" % (number, entry["name"], pos))
        n = ps if number < entry["last_no"] else entry["used"]
        data = f.read(n)
        if len(data) != n:
            fail("short page %d of %s" % (number, entry["name"]))
        out += data
        if number == entry["last_no"]:
            if pos != entry["last"]:
                fail("last page of %s at %d, entry says %d" % (entry["name"], pos, entry["last"]))
            break
        prev, pos = pos, p_next
    return bytes(out)


def main():
    path, outdir = sys.argv[1], sys.argv[2]
    os.makedirs(outdir, exist_ok=True)
    with open(path, "rb") as f:
        head = f.read(170)
        if len(head) < 170 or head[:25] != MAGIC:
            fail("not a container")
        (dlen,) = struct.unpack_from("<i", head, 25)
        desc = head[29:29 + dlen].decode("cp1252")
        flag = head[125]
        index = parse_entry(head[126:170])
        index_data = stream_data(f, index)
        (count,) = struct.unpack_from("<i", index_data, 0)
        lines = [
            "file_size %d" % os.path.getsize(path),
            "description %s" % desc,
            "description_length %d" % dlen,
            "flag %d" % flag,
            "index_name %s" % index["name"],
            "index_first %d" % index["first"],
            "index_used %d" % index["used"],
            "index_last_no %d" % index["last_no"],
            "index_page_size %d" % index["page_size"],
            "count %d" % count,
        ]
        for i in range(count):
            e = parse_entry(index_data[4 + 44 * i:4 + 44 * (i + 1)])
            if e["entry_pos"] != 4 + 44 * i:
                fail("entry %d records position %d" % (i, e["entry_pos"]))
            data = stream_data(f, e)
            with open(os.path.join(outdir, "%d.bin" % i), "wb") as o:
                o.write(data)
            lines.append("stream %d %s %d %d" % (i, e["name"], e["page_size"], len(data)))
    with open(os.path.join(outdir, "meta.txt"), "w") as m:
        m.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()

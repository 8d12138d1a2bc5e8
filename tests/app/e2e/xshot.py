#!/usr/bin/python3
"""Screenshots of a real X window for the end-to-end tests: xwd's dump
read from its format (a big-endian header of 25 words, the window name, the
colour map, then the pixel rows), written out as PNG for review."""
import struct
import zlib


class Shot:
    def __init__(self, data):
        h = struct.unpack(">25I", data[:100])
        header_size, version = h[0], h[1]
        if version != 7:
            raise ValueError("not an xwd dump (version %d)" % version)
        self.width, self.height = h[4], h[5]
        byte_order, bpp, self.stride = h[7], h[11], h[12]
        ncolors = h[19]
        if bpp != 32:
            raise ValueError("%d bits per pixel: only 32 is read" % bpp)
        self.lsb = byte_order == 0
        start = header_size + 12 * ncolors
        self.pixels = data[start:start + self.stride * self.height]
        if len(self.pixels) < self.stride * self.height:
            raise ValueError("dump cut short")

    def rgb(self, x, y):
        o = y * self.stride + 4 * x
        b = self.pixels[o:o + 4]
        if self.lsb:
            return (b[2] << 16) | (b[1] << 8) | b[0]
        return (b[1] << 16) | (b[2] << 8) | b[3]

    def region(self, x0, y0, x1, y1):
        return [[self.rgb(x, y) for x in range(x0, x1)] for y in range(y0, y1)]

    def save_png(self, path):
        raw = bytearray()
        for y in range(self.height):
            raw.append(0)
            for x in range(self.width):
                v = self.rgb(x, y)
                raw += bytes(((v >> 16) & 255, (v >> 8) & 255, v & 255))

        def chunk(tag, body):
            c = struct.pack(">I", len(body)) + tag + body
            return c + struct.pack(">I", zlib.crc32(tag + body) & 0xFFFFFFFF)

        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(bytes(raw), 6)) + chunk(b"IEND", b"")
        with open(path, "wb") as f:
            f.write(png)

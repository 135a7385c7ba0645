#!/usr/bin/env python3
"""Writes sources/large_picture.html: one picture of 1200 by 1200 pixels (a PNG of a
pattern, held as a data: address) shown 2 inches wide, so at 600 dots per inch.
Usage: make_picture_source.py"""
import base64, os, struct, zlib
size = 1200
def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xffffffff)
# Squares of 40 pixels in two colours: small once compressed, and a picture all the same.
row = lambda y: b"\0" + b"".join(b"\xc0\x30\x30" if (x // 40 + y // 40) % 2 else b"\x30\x30\xc0"
                                 for x in range(size))
rows = b"".join(row(y) for y in range(size))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
       + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "sources", "large_picture.html"), "w") as out:
    out.write('<html><head><title>Large picture fixture</title></head><body>\n'
              '<p>A large picture below.</p>\n<p><img width="192" height="192" src="data:image/png;base64,'
              + base64.b64encode(png).decode() + '"></p>\n</body></html>\n')

#!/usr/bin/env python3
"""Writes a larger test document for the conversion benchmark: RTF of 40 sections, each
with a heading, paragraphs, a 12-row table and a picture of its own (a generated PNG of
about 6 KB), which the benchmark has the engine turn into a DOCX of a few hundred KB.
Usage: make_large_document.py FOLDER   (writes FOLDER/large.rtf)"""
import os
import random
import struct
import sys
import zlib

folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
rng = random.Random(7)


def png(width, height):
    rows = b"".join(b"\x00" + bytes(rng.randrange(256) for _ in range(width * 3)) for _ in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


words = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu".split()
parts = [r"{\rtf1\ansi\deff0{\fonttbl{\f0\froman Times New Roman;}}"]
for section in range(40):
    parts.append(r"\pard\plain\f0\fs32\b Section %d\par" % section)
    for _ in range(4):
        parts.append(r"\pard\plain\f0\fs22 " + " ".join(rng.choice(words) for _ in range(80)) + r"\par")
    for row in range(12):
        cells = [f"Item {section}.{row}", str(rng.randrange(1000)),
                 " ".join(rng.choice(words) for _ in range(6))]
        parts.append(r"\trowd\cellx2000\cellx4000\cellx9000" +
                     "".join(r"\pard\intbl %s\cell" % cell for cell in cells) + r"\row")
    parts.append(r"\pard{\pict\pngblip\picw48\pich40\picwgoal2880\pichgoal2400 " +
                 png(48, 40).hex() + r"}\par")
parts.append("}")
with open(os.path.join(folder, "large.rtf"), "w") as out:
    out.write("\n".join(parts))

#!/usr/bin/env python3
"""Writes rows FIRST to FIRST + COUNT - 1 of a PNG screenshot (as png_diff.py reads them) to a new PNG.

usage: png_rows.py IN.png FIRST COUNT OUT.png
"""
import struct
import sys
import zlib

from png_diff import rows


def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)


width, channels, lines = rows(sys.argv[1])
first, count = int(sys.argv[2]), int(sys.argv[3])
picked = lines[first:first + count]
if first < 0 or len(picked) != count:
    sys.exit('the rows lie outside the picture')
header = struct.pack('>IIBBBBB', width, count, 8, 2 if channels == 3 else 6, 0, 0, 0)
raw = b''.join(b'\0' + line for line in picked)
with open(sys.argv[4], 'wb') as out:
    out.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))

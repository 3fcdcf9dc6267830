#!/usr/bin/env python3
"""Prints how many pixels differ between two PNG screenshots of the same size (8-bit RGB or RGBA,
not interlaced), as the editor host writes them. Optional rectangles "x,y,w,h" after the two files
are left out of the count; "--tolerance=N" counts only pixels with a channel more than N apart."""
import struct
import sys
import zlib


def rows(path):
    data = open(path, 'rb').read()
    pos, idat, width, height, channels = 8, b'', 0, 0, 0
    while pos < len(data):
        (length,) = struct.unpack('>I', data[pos:pos + 4])
        kind, chunk = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b'IHDR':
            width, height, depth, colour = struct.unpack('>IIBB', chunk[:10])
            if depth != 8 or colour not in (2, 6) or chunk[12] != 0:
                sys.exit('%s: only 8-bit RGB or RGBA, not interlaced' % path)
            channels = 3 if colour == 2 else 4
        elif kind == b'IDAT':
            idat += chunk
    raw, stride, out = zlib.decompress(idat), width * channels, []
    prev, i = bytearray(stride), 0
    for _ in range(height):
        kind, row = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = row[x - channels] if x >= channels else 0
            b = prev[x]
            c = prev[x - channels] if x >= channels else 0
            if kind == 1:
                row[x] = (row[x] + a) & 255
            elif kind == 2:
                row[x] = (row[x] + b) & 255
            elif kind == 3:
                row[x] = (row[x] + ((a + b) >> 1)) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[x] = (row[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out.append(bytes(row))
        prev = row
    return width, channels, out


if __name__ == '__main__':
    wa, ca, a = rows(sys.argv[1])
    wb, cb, b = rows(sys.argv[2])
    if (wa, ca, len(a)) != (wb, cb, len(b)):
        sys.exit('the screenshots differ in size or kind')
    tolerance = 0
    skip = []
    for arg in sys.argv[3:]:
        if arg.startswith('--tolerance='):
            tolerance = int(arg.split('=', 1)[1])
        else:
            skip.append(tuple(int(v) for v in arg.split(',')))

    def counted(x, y):
        return not any(sx <= x < sx + sw and sy <= y < sy + sh for sx, sy, sw, sh in skip)

    def apart(pa, pb):
        return any(abs(u - v) > tolerance for u, v in zip(pa, pb))

    print(sum(1 for y, (ra, rb) in enumerate(zip(a, b)) if ra != rb for x in range(wa)
              if apart(ra[x * ca:(x + 1) * ca], rb[x * ca:(x + 1) * ca]) and counted(x, y)))

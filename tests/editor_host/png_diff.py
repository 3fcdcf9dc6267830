#!/usr/bin/env python3
"""Prints how many pixels differ between two PNG screenshots of the same size (8-bit RGB or RGBA,
not interlaced), as the editor host writes them. Optional rectangles "x,y,w,h" after the two files
are left out of the count; "--tolerance=N" counts only pixels with a channel more than N apart."""
import struct
import sys
import zlib


def _add_bytes(row, prev, stride):
    """Each byte of row plus the one above, modulo 256: all bytes at once in one integer, the low
    seven bits added and the top bit set from their carry, so no carry crosses into the next byte."""
    low, high = int.from_bytes(b'\x7f' * stride, 'little'), int.from_bytes(b'\x80' * stride, 'little')
    x, y = int.from_bytes(row, 'little'), int.from_bytes(prev, 'little')
    return (((x & low) + (y & low)) ^ ((x ^ y) & high)).to_bytes(stride, 'little')


def _unfilter(kind, row, prev, channels):
    """The Sub (1), Average (3) and Paeth (4) filters, byte by byte."""
    for x in range(channels):
        row[x] = (row[x] + (0 if kind == 1 else prev[x] >> 1 if kind == 3 else prev[x])) & 255
    if kind == 1:
        for x in range(channels, len(row)):
            row[x] = (row[x] + row[x - channels]) & 255
    elif kind == 3:
        for x in range(channels, len(row)):
            row[x] = (row[x] + ((row[x - channels] + prev[x]) >> 1)) & 255
    else:
        for x in range(channels, len(row)):
            a, b, c = row[x - channels], prev[x], prev[x - channels]
            pa, pb = b - c, a - c
            pc = abs(pa + pb)
            pa, pb = abs(pa), abs(pb)
            row[x] = (row[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    return row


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
    prev, i = bytes(stride), 0
    for _ in range(height):
        kind, row = raw[i], raw[i + 1:i + 1 + stride]
        i += 1 + stride
        if kind == 2:
            row = _add_bytes(row, prev, stride)
        elif kind != 0:
            row = _unfilter(kind, bytearray(row), prev, channels)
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

#!/usr/bin/env python3
"""Compares two WAV files sample by sample.

Prints whether they are bit-identical, the largest difference in dBFS, and how many of N windows
(default 100) differ in RMS level by more than 1 dB. With --max-dbfs D the exit status is 1 when the
largest difference is above D dBFS; with --identical, when the files differ in any sample."""
import argparse
import array
import math
import struct
import sys


def read_float_wav(path):
    """Channels and interleaved samples of a WAV file of 32-bit floats or 16-, 24- or 32-bit integers."""
    with open(path, "rb") as f:
        data = f.read()
    if data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise SystemExit(f"{path}: not a WAV file")
    at, channels, fmt, samples = 12, 0, 0, None
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        body = data[at + 8:at + 8 + size]
        if tag == b"fmt ":
            fmt, channels = struct.unpack_from("<HH", body, 0)
            bits = struct.unpack_from("<H", body, 14)[0]
            if fmt == 0xFFFE:  # extensible: the sub-format's first two bytes
                fmt = struct.unpack_from("<H", body, 24)[0]
            if not (fmt == 3 and bits == 32) and not (fmt == 1 and bits in (16, 24, 32)):
                raise SystemExit(f"{path}: neither 32-bit float nor 16-, 24- or 32-bit integer samples")
        elif tag == b"data":
            if fmt == 3:
                samples = array.array("f")
                samples.frombytes(body[: len(body) // 4 * 4])
            else:
                width = bits // 8
                scale = float(1 << (bits - 1))
                samples = array.array("f", (int.from_bytes(body[i:i + width], "little", signed=True) / scale
                                            for i in range(0, len(body) - width + 1, width)))
        at += 8 + size + (size & 1)
    if samples is None or channels < 1:
        raise SystemExit(f"{path}: no samples")
    if sys.byteorder != "little" and fmt == 3:
        samples.byteswap()
    return channels, samples


def dbfs(x):
    return 20.0 * math.log10(x) if x > 0.0 else -math.inf


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("first")
    parser.add_argument("second")
    parser.add_argument("--windows", type=int, default=100)
    parser.add_argument("--max-dbfs", type=float)
    parser.add_argument("--identical", action="store_true")
    args = parser.parse_args()

    ch_a, a = read_float_wav(args.first)
    ch_b, b = read_float_wav(args.second)
    if ch_a != ch_b or len(a) != len(b):
        print(f"different shapes: {ch_a} x {len(a) // ch_a} against {ch_b} x {len(b) // ch_b}")
        return 1
    identical = a.tobytes() == b.tobytes()
    largest = max((abs(x - y) for x, y in zip(a, b)), default=0.0)
    frames = len(a) // ch_a
    per = max(1, frames // args.windows)
    apart, widest = 0, 0.0
    for w in range(args.windows):
        lo, hi = w * per * ch_a, min(len(a), (w + 1) * per * ch_a)
        if lo >= hi:
            break
        ra = math.sqrt(sum(x * x for x in a[lo:hi]) / (hi - lo))
        rb = math.sqrt(sum(x * x for x in b[lo:hi]) / (hi - lo))
        gap = abs(dbfs(max(ra, 1e-12)) - dbfs(max(rb, 1e-12)))
        widest = max(widest, gap)
        apart += gap > 1.0
    print(f"{'identical' if identical else 'different'}; largest difference {dbfs(largest):.1f} dBFS; "
          f"{apart} of {args.windows} windows more than 1 dB apart (at most {widest:.2f} dB)")
    if args.identical and not identical:
        return 1
    if args.max_dbfs is not None and dbfs(largest) > args.max_dbfs:
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

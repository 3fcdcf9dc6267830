#!/usr/bin/env python3
"""The fastest level changes in a WAV recording of a steady input through the plug-in: the largest
changes within 2 ms, in dB, at least 100 ms apart, with their times, and the largest change from
one sample to the next, with the two samples. A play start or loop wrap that clicks stands out above the changes the
modulation makes while it rolls. Silence (below -60 dBFS) is left out.
With --steps N also the N largest one-sample steps at least 100 ms apart, in order of time: an echo that starts
with a step shows once per echo of every start.
With --max-db D the exit status is 1 when a change within 2 ms exceeds D dB."""
import argparse
import math
import sys

from compare_wavs import read_float_wav


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("wav")
    parser.add_argument("--rate", type=int, default=48000)
    parser.add_argument("--events", type=int, default=6)
    parser.add_argument("--max-db", type=float)
    parser.add_argument("--steps", type=int, default=0)
    args = parser.parse_args()
    channels, samples = read_float_wav(args.wav)
    span, apart = args.rate // 500, args.rate // 10
    worst = 0.0
    for ch in range(channels):
        db = [20.0 * math.log10(max(abs(x), 1e-9)) for x in samples[ch::channels]]
        audible = [d > -60.0 for d in db]
        changes = sorted(((abs(db[i] - db[i - span]), i) for i in range(span, len(db))
                          if audible[i] and audible[i - span]), reverse=True)
        events = []
        for size, at in changes:
            if len(events) == args.events:
                break
            if all(abs(at - e) >= apart for _, e in events):
                events.append((size, at))
        step, step_at = max(((abs(db[i] - db[i - 1]), i) for i in range(1, len(db)) if audible[i] and audible[i - 1]),
                            default=(0.0, 0))
        x = samples[ch::channels]
        worst = max([worst] + [size for size, _ in events])
        listed = ", ".join(f"{size:.2f} dB at {at / args.rate:.3f} s" for size, at in sorted(events, key=lambda e: e[1]))
        print(f"channel {ch + 1}: largest changes within 2 ms: {listed or 'none'}; "
              f"largest one-sample step {step:.2f} dB at {step_at / args.rate:.3f} s "
              f"({x[max(step_at - 1, 0)]:.4f} to {x[step_at]:.4f})")
        if args.steps > 0:
            steps = []
            for size, at in sorted(((abs(x[i] - x[i - 1]), i) for i in range(1, len(x))), reverse=True):
                if len(steps) == args.steps:
                    break
                if all(abs(at - e) >= apart for _, e in steps):
                    steps.append((size, at))
            print(f"  largest one-sample steps: " +
                  ", ".join(f"{size:.4f} at {at / args.rate:.3f} s" for size, at in sorted(steps, key=lambda e: e[1])))
    return 1 if args.max_db is not None and worst > args.max_db else 0


if __name__ == "__main__":
    sys.exit(main())

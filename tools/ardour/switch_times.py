#!/usr/bin/env python3
"""When a two-state lane switched a modulation off and on again, in a WAV export of a steady tone: the
level is the peak of each 10 ms over both channels (no beat of a mean over part periods, no dip of
one channel's pan), then the median of five such windows (no dip of a window or two); the off level
is the median between 4.5 and 6.5 s. 'Off' is the first window after 2 s from which the level stays
within 1.5 dB of it until 6.5 s, 'on' the first window after 6.5 s that leaves it by more."""
import argparse
import math
import statistics

from compare_wavs import read_float_wav


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("wav")
    parser.add_argument("--rate", type=int, default=48000)
    args = parser.parse_args()
    channels, samples = read_float_wav(args.wav)
    w = args.rate // 100
    frames = len(samples) // channels
    peaks = [20.0 * math.log10(max(abs(v) for v in samples[i * channels:(i + w) * channels]) + 1e-30)
             for i in range(0, frames - w, w)]
    level = [statistics.median(peaks[max(0, i - 2):i + 3]) for i in range(len(peaks))]
    off_level = statistics.median(level[450:650])
    near = [abs(l - off_level) <= 1.5 for l in level]
    off = next((i for i in range(200, 650) if all(near[i:650])), None)
    on = next((i for i in range(650, len(level)) if not near[i]), None)
    at = lambda i: "never" if i is None else f"{i * 0.01:.2f} s"
    print(f"off from {at(off)}, on from {at(on)} (off level {off_level:.2f} dB; "
          f"swing before the off {max(level[20:380]) - min(level[20:380]):.1f} dB)")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Finds the curve view's vertical grid lines along a row near the bottom of its drawing area in two
screenshots of the editor host (the whole curve and a window of 0.45..0.55) and checks them against
the lines at k/16: 17 lines W'/16 apart, then only the line at 0.5, the spacing grown tenfold.

usage: curve_grid_check.py OPEN.png ZOOMED.png "W H"   (W, H: the curve view's size, at the origin)
"""
import sys

from png_diff import rows


def lines_in_row(path, y, x_from, x_to):
    width, channels, lines = rows(path)
    row = lines[y]
    level = [sum(row[x * channels:x * channels + 3]) for x in range(width)]
    inside = sorted(level[x_from:x_to])
    ground = inside[len(inside) // 2]
    found, x = [], x_from
    while x < x_to:
        if level[x] >= ground + 12:
            start = x
            while x < x_to and level[x] >= ground + 12:
                x += 1
            # The covered columns' centre, weighted by how much each stands out.
            weights = [level[i] - ground for i in range(start, x)]
            found.append(sum(i * w for i, w in zip(range(start, x), weights)) / sum(weights) + 0.5)
        x += 1
    return found


def main():
    w, h = (float(v) for v in sys.argv[3].split())
    dw = 0.946 * w
    dh = dw - w + h
    x0 = (w - dw) / 2
    y = int((h - dh) / 2 + dh) - 3
    span = (int(x0) + 2, int(x0 + dw) - 2)
    ok = True
    for path, window in ((sys.argv[1], (0.0, 1.0)), (sys.argv[2], (0.45, 0.55))):
        s, e = window
        want = [x0 + dw * (k / 16 - s) / (e - s) for k in range(17) if s <= k / 16 <= e]
        want = [x for x in want if span[0] <= x < span[1]]
        got = lines_in_row(path, y, *span)
        missing = [x for x in want if not any(abs(x - g) <= 1.5 for g in got)]
        extra = [g for g in got if not any(abs(x - g) <= 1.5 for x in want)]
        spacing = (want[-1] - want[0]) / (len(want) - 1) if len(want) > 1 else None
        print(f"{path}: window {s}..{e}, {len(got)} lines found, {len(want)} expected, spacing "
              f"{spacing if spacing else 'beyond the view'}; missing {missing}, extra {extra}")
        # The curve line may cross the row once where the curve touches the bottom.
        ok = ok and not missing and len(extra) <= 1
    sys.exit(0 if ok else 1)


main()

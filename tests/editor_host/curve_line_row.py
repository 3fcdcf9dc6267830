#!/usr/bin/env python3
"""Prints the middle row of the curve line (its white pixels) in column X of a screenshot, searched
between rows Y0 and Y1; nothing when the column holds no curve pixel. Near a point the faint line of
a control handle runs along the curve and tints it a little; the blue grid lines stay far darker.

usage: curve_line_row.py SHOT.png X Y0 Y1
"""
import sys

from png_diff import rows

width, channels, lines = rows(sys.argv[1])
x, y0, y1 = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
found = [y for y in range(max(0, y0), min(len(lines), y1))
         if min(lines[y][x * channels:x * channels + 3]) >= 200 and max(lines[y][x * channels:x * channels + 3]) >= 230]
if found:
    print((found[0] + found[-1]) // 2)

#!/usr/bin/env python3
"""Checks the shape editor's places in an editor-host dump against the window's split and the tool
panel's layout rules, computed here in single precision as the editor computes them, and that the
panel's parts as laid out stay whole: none overlaps another or leaves the panel, and round buttons
are at least as wide as tall. Prints each fault and exits 1 when there is one."""
import struct
import sys


def f32(x):
    return struct.unpack('f', struct.pack('f', float(x)))[0]


def mul(a, b):
    return f32(f32(a) * f32(b))


def add(a, b):
    return f32(f32(a) + f32(b))


def sub(a, b):
    return f32(f32(a) - f32(b))


def rnd(x):
    return int(round(x))  # a half to the even neighbour


CELLS = [(29, 0, .375, 0, .1), (6, .375, .625, 0, .1), (30, .625, 1, 0, .1), (7, 0, .375, .1, .2),
         (8, .375, .625, .1, .2), (9, .625, 1, .1, .2), (3, 0, .25, .2, .3), (0, .25, .75, .2, .3),
         (1, .75, 1, .2, .3), (4, 0, .25, .3, .4), (5, .25, .75, .3, .4), (2, .75, 1, .3, .4),
         (15, 0, .25, .5, .6), (16, .25, .5, .5, .6), (23, .5, .75, .5, .6), (14, .75, 1, .5, .6),
         (17, 0, .25, .6, .7), (18, .25, .5, .6, .7), (24, .5, .75, .6, .7), (13, .75, 1, .6, .7),
         (21, 0, .25, .7, .8), (22, .25, .5, .7, .8), (19, .5, .75, .7, .8), (12, .75, 1, .7, .8),
         (25, 0, .25, .8, .9), (26, .25, .5, .8, .9), (20, .5, .75, .8, .9), (11, .75, 1, .8, .9),
         (27, 0, .5, .9, 1), (28, .5, 1, .9, 1)]


def panel_layout(w, h, shapes):
    out = {}
    T = 7 * h // 100
    n = max(shapes, 10)
    S = int(f32(mul(1.5, h - T) / f32(n)))
    A = f32(w - S)
    G = 15 * h // 100
    H2 = f32(h - G)
    L = mul(0.03, A)
    W2 = sub(A, mul(1.6, L))
    X = lambda f: add(L, mul(W2, f))
    Y = lambda g: add(G, mul(H2, g))
    if H2 >= 40 and W2 >= 10:
        for k, f0, f1, g0, g1 in CELLS:
            pad = mul(0.015, sub(Y(g1), Y(g0)))
            out['button %d' % k] = (rnd(add(X(f0), pad)), rnd(add(Y(g0), mul(1.2, pad))),
                                    max(0, rnd(sub(sub(X(f1), X(f0)), mul(2, pad)))),
                                    max(0, rnd(sub(sub(Y(g1), Y(g0)), mul(2.4, pad)))))
    out['close'] = (w - T + 4, 4, max(0, T - 9), max(0, T - 9))
    out['strip'] = (w - S, T, S, h - T)
    out['help'] = (0, rnd(Y(.4)), rnd(A), rnd(sub(Y(.5), Y(.4))))
    e = mul(0.005, h), mul(0.037, h)
    out['echo'] = (e[0], e[0], e[1], e[1])
    K = S // 2
    d1, d2 = int(mul(0.2, K)), int(mul(0.35, K))
    out['legend'] = (rnd(mul(0.037, w)) - d1, T - d2 - rnd(mul(0.0079, h)), max(0, K + 2 * d1), max(0, K + 2 * d2))
    bar = int(mul(0.625, S))
    P = 3 * rnd(mul(0.02, w)) + bar - rnd(mul(0.019, w))
    Q = w - S - 30 * S // 37
    gap = rnd(mul(0.009, h))
    # A component has no negative size: a bar squeezed out by a narrow panel is 0 wide.
    out['button 10'] = (S // 21 + P, T + gap, max(0, Q - P), max(0, bar - 2 * gap))
    k = 2 * S // 3
    fr = mul(0.1, k)
    out['add'] = (rnd(sub(Q - (S - S // 3) // 2, fr)), rnd(sub(T, fr)), rnd(add(S, mul(2, fr))),
                  rnd(add(k, mul(2, fr))))
    return out


def window_split(ratio, W, H):
    """The divider and the tool panel's width: the engine's split, unless the panel would be
    narrower than 0.53 of its height; then the divider moves left, but not past half the window."""
    split = rnd(mul(ratio, W))
    needed = rnd(mul(0.53, rnd(mul(0.96, H))))
    widest = W - 2 - needed
    if split <= widest:
        return split, max(0, rnd(mul(sub(1, ratio), W)) - 2)
    divider = max(widest, min(split, rnd(mul(0.5, W))))
    return divider, max(0, W - divider - 2)


def as_tuple(v):
    return v if isinstance(v, tuple) else (v,)


def whole_parts(found):
    """Faults of the parts as laid out (panel coordinates): overlaps, parts leaving the panel,
    round buttons narrower than tall."""
    pw, ph = found['panel'][2], found['panel'][3]
    parts = {k: v for k, v in found.items() if k.startswith('button ') or k in ('close', 'strip', 'help')}
    x, y, w, h = found['echo']
    parts['echo'] = (int(x), int(y), int(-(-(x + w) // 1)) - int(x), int(-(-(y + h) // 1)) - int(y))
    ax, ay, aw, ah = found['add']
    disc = 0.8 * aw / 3  # the "+" disc as drawn in the add button's box
    parts['add disc'] = (int(ax + 0.73 * aw - disc / 2), int(ay + ah / 2 - disc / 2), int(disc) + 1, int(disc) + 1)
    faults = []
    names = sorted(parts)
    for i, a in enumerate(names):
        ra = parts[a]
        if ra[0] < 0 or ra[1] < 0 or ra[0] + ra[2] > pw or ra[1] + ra[3] > ph:
            faults.append('%s %s leaves the panel (%d x %d)' % (a, ra, pw, ph))
        if ra[2] <= 0 or ra[3] <= 0:
            faults.append('%s %s is empty' % (a, ra))
        kind = int(a.split()[1]) if a.startswith('button ') else -1
        if 11 <= kind <= 26 and ra[2] < ra[3]:
            faults.append('%s %s is narrower than its ring' % (a, ra))
        for b in names[i + 1:]:
            rb = parts[b]
            if ra[0] < rb[0] + rb[2] and rb[0] < ra[0] + ra[2] and ra[1] < rb[1] + rb[3] and rb[1] < ra[1] + ra[3]:
                faults.append('%s %s overlaps %s %s' % (a, ra, b, rb))
    return faults


def main(path, shapes):
    lines = [l.split() for l in open(path)]
    found = {}
    window = ratio = None
    for t in lines:
        if not t:
            continue
        if t[0] == 'shape-editor':
            window = tuple(map(int, t[1:5]))
            ratio = float(t[t.index('ratio') + 1])
            found['divider'] = int(t[t.index('divider') + 1])
        elif t[0] == 'shape-panel':
            found['panel'] = tuple(map(int, t[1:5]))
        elif t[0] == 'shape-curve':
            found['curve'] = tuple(map(int, t[1:5]))
        elif t[0] == 'shape-button':
            found['button ' + t[1]] = tuple(map(int, t[2:6]))
        elif t[0] == 'shape-echo':
            found['echo'] = tuple(map(float, t[1:5]))
        elif t[0] in ('shape-close', 'shape-strip', 'shape-help', 'shape-add', 'shape-legend'):
            found[t[0][6:]] = tuple(map(int, t[1:5]))
    if window is None or 'panel' not in found:
        sys.exit('%s: no shape editor in the dump' % path)
    W, H = window[2], window[3]
    split, panel_w = window_split(ratio, W, H)
    want = {'curve': (0, 0, split, H), 'panel': (split + 2, 0, panel_w, rnd(mul(0.96, H))), 'divider': split}
    want.update(panel_layout(found['panel'][2], found['panel'][3], shapes))
    bad = 0
    for key, value in want.items():
        got = found.get(key)
        same = got is not None and all(abs(a - b) < 1e-3 for a, b in zip(as_tuple(got), as_tuple(value)))
        if not same:
            print('%s: %s is %s, the rules give %s' % (path, key, got, value))
            bad += 1
    faults = whole_parts(found)
    for fault in faults:
        print('%s: %s' % (path, fault))
    print('%d places checked, %d differ, %d layout faults' % (len(want), bad, len(faults)))
    sys.exit(1 if bad or faults else 0)


main(sys.argv[1], int(sys.argv[2]))

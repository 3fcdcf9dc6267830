"""Shape files as the editor saves them, for the editor-host scenarios' folders of saved morphs."""
import math
import struct


def shape_file(path, k, part):
    """Writes part `part` of morph `k`: four segments of a bent curve that differs by morph and part."""
    segs = []
    for s in range(4):
        x0, x1 = s * 16.0, (s + 1) * 16.0
        y = lambda x: 50000 + 45000 * math.sin(2 * math.pi * (x / 64.0 + 0.1 * k) + part)
        segs.append('<S%d a="%.1f" b="%.1f" c="30000.0" d="70000.0" e="%.1f" f="%.1f"/>' % (s, x0, y(x0), x1, y(x1)))
    text = ('<?xml version="1.0" encoding="UTF-8"?>\n\n<OneShape><Shape nos="4" ST="0.0" SP="1.0" LI="0">'
            + ''.join(segs) + '</Shape></OneShape>').encode()
    with open(path, 'wb') as f:
        f.write(b'VC2!' + struct.pack('<i', len(text)) + text + b'\0')

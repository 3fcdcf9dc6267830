#!/usr/bin/env python3
"""Writes the binary shape-file fixtures in shape_files/ (JUCE binary XML: "VC2!", a 32-bit
little-endian length, the UTF-8 text of the document). Run it from this folder to regenerate."""
import struct

HEAD = '<?xml version="1.0" encoding="UTF-8"?>\n\n'


def binary(text, declared=None):
    data = text.encode('utf-8')
    n = len(data) if declared is None else declared
    return b'VC2!' + struct.pack('<i', n) + data + b'\0'


def shape(body, root='OneShape', shape_attrs='nos="1" ST="0.0" SP="1.0" LI="0"'):
    return HEAD + '<%s><Shape %s>%s</Shape></%s>' % (root, shape_attrs, body, root)


LINE = '<S0 a="0.0" b="0.0" e="64.0" f="100000.0"/>'
files = {
    # The straight rising line of the format's own example.
    'straight_line.xml': binary(shape(LINE)),
    # Two segments, bent, with ST, SP and LI set.
    'two_segments.xml': binary(shape('<S0 a="0.0" b="10000.0" c="20000.0" d="90000.0" e="32.0" f="80000.0"/>'
                                     '<S1 a="32.0" b="80000.0" e="64.0" f="30000.0"/>',
                                     shape_attrs='nos="2" ST="0.25" SP="2.0" LI="1"')),
    'lowercase_root.xml': binary(shape(LINE, root='oneshape')),
    'other_root.xml': binary(shape(LINE, root='TwoShapes')),
    'empty_root.xml': binary(HEAD + '<OneShape/>'),
    'zero_segments.xml': binary(shape('', shape_attrs='nos="0" ST="0.0" SP="1.0" LI="0"')),
    'nos_mismatch.xml': binary(shape(LINE, shape_attrs='nos="2"')),
    'plain_text.xml': shape(LINE).encode('utf-8'),
    'truncated.xml': binary(shape(LINE))[:60],
    'header_only.xml': binary(shape(LINE))[:8],
    'bad_magic.xml': b'VC3!' + binary(shape(LINE))[4:],
    'not_finite.xml': binary(shape('<S0 a="nan" b="inf" c="-inf" d="NaN" e="1e999" f="-nan"/>',
                                   shape_attrs='nos="1" ST="nan" SP="inf" LI="0"')),
    'out_of_range.xml': binary(shape('<S0 a="-64.0" b="-50000.0" c="200000.0" d="-3.0" e="32.0" f="250000.0"/>'
                                     '<S1 a="32.0" b="250000.0" e="6400.0" f="-1.0"/>',
                                     shape_attrs='nos="2"')),
    'non_numeric.xml': binary(shape('<S0 a="left" b="12abc" c="" d="x" e="sixty-four" f="1e5"/>',
                                    shape_attrs='nos="one"')),
    'deep_nesting.xml': binary(HEAD + '<OneShape>' + '<a>' * 2000),
    # JUCE's parser never returns from a processing instruction followed by text inside an element.
    'processing_instruction.xml': binary(shape('<?p?>x' + LINE)),
    # An entity without ';' and an unfinished hex escape at the end: the parser reads past the text.
    'unfinished_escape.xml': binary(HEAD + '<OneShape><Shape nos="1">x&y &#x1F'),
    'doctype_entities.xml': binary(HEAD + '<!DOCTYPE OneShape [<!ENTITY e "&e;&e;">]><OneShape>&e;</OneShape>'),
}

for name, data in files.items():
    with open('shape_files/' + name, 'wb') as f:
        f.write(data)

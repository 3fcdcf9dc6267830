#!/usr/bin/env python3
"""Turns the readable structure document into the embedded form the engine decodes at start-up.

The XML (comments and layout whitespace dropped) is wrapped the way JUCE's copyXmlToBinary writes it
("VC2!", 32-bit little-endian text length, UTF-8 text, a terminating zero), encoded as standard
Base64 and split into chunks that the C++ source lists in order.

usage: embed_structure.py <input.xml> <output.cpp>
"""
import base64
import struct
import sys
import xml.etree.ElementTree as ET

CHUNK = 1024


def strip(e):
    if e.text is not None and not e.text.strip():
        e.text = None
    if e.tail is not None and not e.tail.strip():
        e.tail = None
    for c in e:
        strip(c)


def main():
    src, out = sys.argv[1], sys.argv[2]
    root = ET.parse(src).getroot()
    strip(root)
    text = ('<?xml version="1.0" encoding="UTF-8"?>' + ET.tostring(root, encoding='unicode')).encode('utf-8')
    blob = b'VC2!' + struct.pack('<I', len(text)) + text + b'\0'
    b64 = base64.b64encode(blob).decode('ascii')
    chunks = [b64[i:i + CHUNK] for i in range(0, len(b64), CHUNK)]
    with open(out, 'w', encoding='ascii') as f:
        f.write('// Generated from resources/default_structure.xml by tools/structure/embed_structure.py.\n')
        f.write('#include "default_structure.h"\n\n')
        f.write('const char* const HEXFILETOLOAD_HASH[] = {\n')
        for c in chunks:
            f.write('    "%s",\n' % c)
        f.write('};\n\n')
        f.write('const int HEXFILETOLOAD_HASH_COUNT = %d;\n' % len(chunks))


if __name__ == '__main__':
    main()

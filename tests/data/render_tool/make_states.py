#!/usr/bin/env python3
"""Writes the damaged host states in this folder, each named by the fault it once caused in the render
tool (JUCE binary XML: "VC2!", a 32-bit little-endian length, the UTF-8 text, a zero). The render
tool must refuse every one with one line. Run it from this folder to regenerate."""
import struct


def binary(text):
    data = text.encode('utf-8')
    return b'VC2!' + struct.pack('<i', len(data)) + data + b'\0'


PRESET_DATA = '<PRESET><Preset_Data SHO="1" GUIH="480" LP="Damaged" FV="0">'
files = {
    # Deep enough to overrun an 8 MB stack in JUCE's recursive parser.
    'deep_nesting.bin': binary('<PRESET>' + '<a>' * 40000),
    'deep_nesting_between_text.bin': binary(PRESET_DATA + '<a>x' * 40000),
    # JUCE's parser steps back over a processing instruction followed by text and never returns.
    'processing_instruction_then_text.bin': binary('<a><?p?>x'),
    'processing_instruction_in_state.bin': binary(PRESET_DATA + '<?p?>text</Preset_Data></PRESET>'),
}

for name, data in files.items():
    with open(name, 'wb') as f:
        f.write(data)

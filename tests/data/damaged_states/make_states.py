#!/usr/bin/env python3
"""Writes the damaged host states in this folder, each named by its fault (JUCE binary XML: "VC2!", a
32-bit little-endian length, the UTF-8 text, a zero). A name ending in ".refused.bin" must leave the
previous state in place; ".loads.bin" must load (with defaults for what is broken) and save again
as a state that loads back unchanged. Run it from this folder to regenerate."""
import struct


def binary(text, declared=None):
    data = text.encode('utf-8') if isinstance(text, str) else text
    n = len(data) if declared is None else declared
    return b'VC2!' + struct.pack('<i', n) + data + b'\0'


HEAD = '<?xml version="1.0" encoding="UTF-8"?> '
DATA = '<PRESET><Preset_Data SHO="1" GUIH="480" LP="Damaged" FV="0">'
END = '</Preset_Data></PRESET>'
SHAPE = '<all_shapes HS="1"><SH0 nos="1" ST="0.0" SP="1.0" LI="0"><S0 a="0.0" b="0.0" e="64.0" f="100000.0"/></SH0></all_shapes>'

files = {
    # Framing.
    'wrong_magic.refused.bin': b'VC3!' + binary(DATA + END)[4:],
    'cut_in_the_header.refused.bin': binary(DATA + END)[:6],
    'zero_length.refused.bin': binary(DATA + END, 0),
    'negative_length.refused.bin': binary(DATA + END, -7),
    'text_without_wrapper.refused.bin': (HEAD + DATA + END).encode(),
    'other_root.refused.bin': binary(HEAD + '<KFX><Preset_Data LP="Other"/></KFX>'),
    'broken_utf8_in_a_value.refused.bin': binary(b'<PRESET><Preset_Data LP="\xc3\x28"/></PRESET>'),
    'utf8_cut_at_the_end.refused.bin': binary(b'<PRESET><Preset_Data LP="\xe2\x82'),
    # Parser traps: entity expansion, endless loops, stack depth, escapes that run past the text.
    'doctype_entity_expansion.refused.bin': binary(
        '<!DOCTYPE PRESET [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">'
        '<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">]>' + DATA.replace('Damaged', '&c;&c;&c;') + END),
    'processing_instruction_then_text.refused.bin': binary(DATA + '<?p?>x' + END),
    'deep_nesting.refused.bin': binary(DATA + '<a>' * 3000),
    'hex_escape_at_the_end.refused.bin': binary('<PRESET>&amp&#x'),
    # JUCE grows an attribute value by each entity and copies it whole every time.
    'entities_in_one_long_value.refused.bin': binary(DATA.replace('Damaged', 'x' + '&amp;' * 1850) + END),
    # Damaged but harmless: defaults stand in for what is broken.
    'root_in_lower_case.loads.bin': binary(HEAD + DATA.replace('PRESET', 'preset') + END.replace('PRESET', 'preset')),
    'length_beyond_the_block.loads.bin': binary(HEAD + DATA + END, 100000),
    'numbers_that_are_not_numbers.loads.bin': binary(
        HEAD + DATA.replace('480', '1e999') + '<PR1 PA="nan" HS="99999999999" PI="-inf"/><PR2 PA="1e308"/>' + END),
    'curve_promising_more_segments.loads.bin': binary(
        HEAD + DATA + '<PR1 HS="1">' + SHAPE.replace('nos="1"', 'nos="5"') + '</PR1>' + END),
    'curve_count_beyond_its_curves.loads.bin': binary(
        HEAD + DATA + '<PR1 HS="1">' + SHAPE.replace('all_shapes HS="1"', 'all_shapes HS="2000000000"') + '</PR1>' + END),
    'segment_values_out_of_range.loads.bin': binary(
        HEAD + DATA + '<PR1 HS="1">' + SHAPE.replace('b="0.0"', 'b="-5e30"').replace('f="100000.0"', 'f="inf"')
        + '</PR1>' + END),
    'unknown_elements_and_attributes.loads.bin': binary(
        HEAD + DATA + '<PR999999 PA="1"/><PR0/><PRx/><Other Z="1"/>text<![CDATA[<PR1/>]]><!-- c -->' + END),
    'preset_data_without_children.loads.bin': binary(HEAD + '<PRESET><Preset_Data/></PRESET>'),
    'no_preset_data.loads.bin': binary(HEAD + '<PRESET/>'),
    # A name far longer than any file name, of characters that are escaped when saved: as it stands,
    # the saved value would hold too many escapes for its length to be read again.
    'name_longer_than_any_file_name.loads.bin': binary(HEAD + DATA.replace('Damaged', '>' * 2100) + END),
}

for name, data in files.items():
    with open(name, 'wb') as f:
        f.write(data)

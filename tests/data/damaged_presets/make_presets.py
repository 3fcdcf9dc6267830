#!/usr/bin/env python3
"""Writes the damaged preset texts in this folder, each named by its fault and by the load failure it
must give ("<fault>.<code>.txt"): header "TORV Tessmar_PRESET", ":", Base64 of a one-entry zip
holding the "PRESET" element as JUCE binary XML, ":END", name and tag. Every one must leave the
engine as it was and the file in place. Run it from this folder to regenerate."""
import base64
import io
import struct
import zipfile


def binary(text):
    data = text.encode('utf-8') if isinstance(text, str) else text
    return b'VC2!' + struct.pack('<i', len(data)) + data + b'\0'


def archive(entries):
    out = io.BytesIO()
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for name, data in entries:
            z.writestr(zipfile.ZipInfo(name, (2020, 1, 1, 0, 0, 0)), data, zipfile.ZIP_DEFLATED, 9)
    return out.getvalue()


def text(zip_bytes, header='TORV Tessmar_PRESET', tail=':ENDDamaged(A10)'):
    return (header + ':' + base64.b64encode(zip_bytes).decode() + tail).encode()


PRESET = binary('<?xml version="1.0" encoding="UTF-8"?> <PRESET><Preset_Data SHO="1"/></PRESET>')
good = archive([('Damaged.xml', PRESET)])
data = base64.b64encode(good).decode()

files = {
    'no_end_marker.531.txt': ('TORV Tessmar_PRESET:' + data + 'END:Damaged(A10)').encode(),
    'another_devices_header.531.txt': text(good, header='Other Device_PRESET'),
    'padding_inside_the_data.532.txt': ('TORV Tessmar_PRESET:QUJD=QUJD:ENDx(A10)').encode(),
    'characters_outside_base64.532.txt': ('TORV Tessmar_PRESET:' + data[:8] + '*!' + data[10:] + ':ENDx(A10)').encode(),
    'broken_utf8_in_the_frame.532.txt': b'TORV Tessmar_PRESET:\xc3\xff\xf0\x9f:END\xe2\x82(A00)',
    'archive_without_entries.533.txt': text(archive([])),
    'archive_of_two_entries.533.txt': text(archive([('a.xml', PRESET), ('b.xml', PRESET)])),
    'not_an_archive.533.txt': text(b'PK\x03\x04 this is not a zip archive at all'),
    'entry_without_bytes.536.txt': text(archive([('Damaged.xml', b'')])),
    # 17 MiB of zeros deflate to a few KB: the entry is refused before it is inflated.
    'entry_inflating_past_the_cap.537.txt': text(archive([('Damaged.xml', b'\0' * (17 << 20))])),
    'entry_of_plain_text.537.txt': text(archive([('Damaged.xml', b'plain text, no binary XML')])),
    'entry_with_doctype_entities.537.txt': text(archive([('Damaged.xml', binary(
        '<!DOCTYPE PRESET [<!ENTITY a "aaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;">]>'
        '<PRESET><Preset_Data LP="&b;&b;&b;"/></PRESET>'))])),
    'entry_nested_past_any_preset.537.txt': text(archive([('Damaged.xml', binary('<PRESET>' + '<a>' * 5000))])),
    'entry_of_more_elements_than_the_cap.537.txt': text(archive([('Damaged.xml', binary(
        '<PRESET><Preset_Data>' + '<PR1/>' * 140000 + '</Preset_Data></PRESET>'))])),
    'entry_root_not_preset.538.txt': text(archive([('Damaged.xml', binary('<KFX><Preset_Data/></KFX>'))])),
    'shorter_than_ten_characters.540.txt': b'TORV:END',
}

for name, content in files.items():
    with open(name, 'wb') as f:
        f.write(content)

#!/usr/bin/env python3
"""Writes the default structure document with one more effect slot of the given type after its
effects, its knobs at the catalogue's values (a slot's On and Dry/Wet start at 1), for a test build
of the plug-in: cmake -DTESSMAR_STRUCTURE_DOCUMENT=<output.xml>.

usage: structure_with_slot.py <default_structure.xml> <type> <output.xml>
"""
import sys
import xml.etree.ElementTree as ET


def main():
    src, kind, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    tree = ET.parse(src)
    chain = tree.getroot().find("./*/FXC/FXCHAIN")
    if chain is None:
        raise SystemExit(f"{src}: no effect chain")
    count = int(chain.get("A"))
    ET.SubElement(chain, f"FX{count}", {"A": "0", "B": "-1", "C": str(count), "D": str(kind)})
    chain.set("A", str(count + 1))
    tree.write(out, encoding="UTF-8", xml_declaration=True)


if __name__ == "__main__":
    main()

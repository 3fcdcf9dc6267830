#!/usr/bin/env python3
"""Effect catalogue generator (development tool, not part of the build).

  gen_catalogue.py extract TABLES.md DATA_DIR   read the catalogue tables (markdown) into data files
  gen_catalogue.py emit DATA_DIR OUT_DIR          write the C++ tables from the data files

The data files under engine/catalogue/data are the committed source of truth; the generated C++ is
committed too, and the catalogue tests re-read the data files and compare them with the compiled
tables. effect_type_ids.tsv (the EffectType names) is written by hand, not extracted. Data file format: UTF-8, one record per line, fields separated by tabs; inside a text field
a line break is written as the two characters backslash and n, a backslash as two backslashes.
"""
import re
import sys
from pathlib import Path

LAYOUTS = {"single row": "single", "ten-slot row": "tenslot", "two rows": "tworows", "four rows": "fourrows"}


def fail(msg):
    sys.exit("gen_catalogue: " + msg)


def table_rows(lines, start):
    """Rows of the markdown table whose header is at lines[start]; yields lists of stripped cells."""
    i = start + 2  # header, separator
    while i < len(lines) and lines[i].startswith("|"):
        cells = [c.strip() for c in lines[i].strip().strip("|").split("|")]
        yield cells
        i += 1


def find_headers(lines, pattern):
    rx = re.compile(pattern)
    return [i for i, l in enumerate(lines) if rx.match(l)]


def one_header(lines, pattern):
    found = find_headers(lines, pattern)
    if len(found) != 1:
        fail("expected one table matching %r, found %d" % (pattern, len(found)))
    return found[0]


def quoted(text):
    return re.findall(r'"((?:[^"\\]|\\.)*)"', text)


def list_entries(text):
    """Entries of a list cell: quoted words in order, "an empty text" for "", and "X 1" to "X 9" ranges."""
    text = re.sub(r"\s*\((?:\d+ entries|each entry)[^)]*\)\s*$", "", text)
    tokens = re.findall(r'"((?:[^"\\]|\\.)*)"|(an empty text)|(\bto\b)', text)
    out = []
    pending_range = False
    for q, empty, to in tokens:
        if to:
            pending_range = True
            continue
        word = "" if empty else q
        if pending_range:
            m0 = re.match(r"^(.*?)(\d+)$", out[-1])
            m1 = re.match(r"^(.*?)(\d+)$", word)
            if not m0 or not m1 or m0.group(1) != m1.group(1):
                fail("bad range %r to %r" % (out[-1], word))
            for n in range(int(m0.group(2)) + 1, int(m1.group(2)) + 1):
                out.append("%s%d" % (m0.group(1), n))
            pending_range = False
        else:
            out.append(word)
    return out


def codes_of(cell):
    """'1, 2' -> [1, 2]; '106..112' -> 106..112; '7' -> [7]."""
    out = []
    for part in cell.split(","):
        part = part.strip()
        m = re.match(r"^(\d+)\.\.(\d+)$", part)
        if m:
            out.extend(range(int(m.group(1)), int(m.group(2)) + 1))
        else:
            out.append(int(part))
    return out


def esc(s):
    # The tables already write a line break as backslash-n, the data files' own escape; keep it.
    if "\t" in s:
        fail("tab inside a text: %r" % s)
    return s


def write_tsv(path, header, rows):
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("# " + "\t".join(header) + "\n")
        for r in rows:
            f.write("\t".join(str(c) for c in r) + "\n")


def extract(src, out_dir):
    lines = Path(src).read_text(encoding="utf-8").splitlines()
    out_dir = Path(out_dir)
    out_dir.mkdir(parents=True, exist_ok=True)

    # Effect types: name and parameter count.
    types = {}
    for cells in table_rows(lines, one_header(lines, r"^\| Type \| Display name \| Parameters \|")):
        name = quoted(cells[1])[0]
        m = re.match(r"^(\d+) to (\d+), each$", cells[0])
        rng = range(int(m.group(1)), int(m.group(2)) + 1) if m else [int(cells[0])]
        for t in rng:
            types[t] = {"name": name, "count": int(cells[2])}
    if sorted(types) != list(range(92)):
        fail("effect types are not exactly 0..91")

    # Layout summary line, used to cross-check the per-type headers.
    summary = {}
    line = next(l for l in lines if l.startswith("Column counts and layouts of all types:"))
    body = line.split(":", 1)[1].split(". ")[0]
    for part in re.split(r"; ", body):
        key, items = part.split(":", 1)
        key = key.strip()
        layout = "tenslot" if key.startswith("ten-slot row") else LAYOUTS[key]
        for item in items.split(","):
            item = item.strip()
            m = re.match(r"^(\d+) to (\d+)$", item)
            if m:
                for t in range(int(m.group(1)), int(m.group(2)) + 1):
                    summary[t] = (layout, 10)
                continue
            m = re.match(r"^(\d+)(?: \((\d+)\))?$", item)
            if not m:
                fail("bad layout item %r" % item)
            summary[int(m.group(1))] = (layout, int(m.group(2)) if m.group(2) else 10)
    if sorted(summary) != list(range(92)):
        fail("layout summary does not cover 0..91")

    # Per-type parameter tables.
    params = []
    seen = set()
    rx = re.compile(r'^Type (\d+) "(.*)": (\d+) parameters?; knob layout: (single row|ten-slot row|two rows|four rows)'
                    r'(?:, (\d+) columns| \((\d+) columns\))\.$')
    for i, l in enumerate(lines):
        m = rx.match(l)
        if not m:
            continue
        t = int(m.group(1))
        if t in seen:
            fail("type %d has two tables" % t)
        seen.add(t)
        if m.group(2) != types[t]["name"] or int(m.group(3)) != types[t]["count"]:
            fail("type %d header disagrees with the type table" % t)
        layout = LAYOUTS[m.group(4)]
        cols = int(m.group(5) or m.group(6))
        if summary[t] != (layout, cols):
            fail("type %d layout %r disagrees with the summary %r" % (t, (layout, cols), summary[t]))
        j = i + 1
        while not lines[j].startswith("| # | Label | Unit | Default | Shows as |"):
            if lines[j].strip():
                fail("type %d: unexpected text before its table" % t)
            j += 1
        rows = list(table_rows(lines, j))
        if [int(r[0]) for r in rows] != list(range(types[t]["count"])):
            fail("type %d: rows are not indices 0..%d" % (t, types[t]["count"] - 1))
        for r in rows:
            label = quoted(r[1])
            if len(label) != 1:
                fail("type %d row %s: bad label" % (t, r[0]))
            shows = r[4]
            ms = re.match(r"^(\d+)", shows)
            kind = int(ms.group(1))
            role = "onoff" if "on/off" in shows else ("drywet" if "dry/wet" in shows else "-")
            mm = re.search(r"SG_MODE (\d+)", shows)
            mode = int(mm.group(1)) if mm else 0
            params.append((t, int(r[0]), esc(label[0]), int(r[2]), r[3], kind, role, mode))
        types[t]["layout"] = layout
        types[t]["cols"] = cols
    for t in range(21, 60):
        types[t]["layout"], types[t]["cols"] = summary[t]
    if seen != set(range(0, 21)) | set(range(60, 92)):
        fail("parameter tables missing for some types")

    write_tsv(out_dir / "effect_types.tsv", ["type", "name", "parameters", "layout", "columns"],
              [(t, esc(types[t]["name"]), types[t]["count"], types[t]["layout"], types[t]["cols"]) for t in range(92)])
    write_tsv(out_dir / "parameters.tsv", ["type", "index", "label", "unit", "default", "shows_as", "role", "mode"],
              params)

    # Unit names.
    units = {}
    for cells in table_rows(lines, one_header(lines, r"^\| Code \| Name \|$")):
        units[int(cells[0])] = quoted(cells[1])[0]
    if sorted(units) != list(range(127)):
        fail("unit names are not exactly 0..126")
    write_tsv(out_dir / "unit_names.tsv", ["unit", "name"], [(u, esc(units[u])) for u in range(127)])

    # Number units: decimals (0 = general form) and suffix.
    nums = []
    for cells in table_rows(lines, one_header(lines, r"^\| Code \| Unit name[^|]*\| Value \| Format \| Suffix \|$")):
        fmt = cells[3]
        m = re.match(r"^(\d) decimals?$", fmt)
        dec = int(m.group(1)) if m else (0 if fmt == "general form" else None)
        if dec is None:
            fail("unit %s: bad format %r" % (cells[0], fmt))
        suffix = "" if cells[4] == "none" else quoted(cells[4])[0]
        for c in codes_of(cells[0]):
            nums.append((c, dec, esc(suffix)))
    write_tsv(out_dir / "number_units.tsv", ["unit", "decimals", "suffix"], nums)

    # Integer units: the N of the choice index rule.
    ints = []
    for cells in table_rows(lines, one_header(lines, r"^\| Code \| Unit name[^|]*\| N \| Text \|$")):
        for c in codes_of(cells[0]):
            ints.append((c, int(cells[2])))
    write_tsv(out_dir / "integer_units.tsv", ["unit", "N"], ints)

    # Value lists: the choice-list units and the list formatters.
    lists = []

    def add_list(key, n, entries):
        if len(entries) != n + 1:
            fail("list %s: N = %d but %d entries" % (key, n, len(entries)))
        lists.append((key, n, "\t".join(esc(e) for e in entries)))

    for cells in table_rows(lines, one_header(lines, r"^\| Code \| Unit name[^|]*\| N \| Entries, index 0 first \|$")):
        n = int(cells[2])
        text = cells[3]
        for c in codes_of(cells[0]):
            if text.startswith("long form:"):
                long_part, short_part = text[len("long form:"):].split("; short form:")
                add_list("unit_%d" % c, n, list_entries(long_part))
                add_list("unit_%d_short" % c, n, list_entries(short_part))
            else:
                add_list("unit_%d" % c, n, list_entries(text))
    for cells in table_rows(lines, one_header(lines, r"^\| Function \| N \| Entries \|$")):
        add_list(cells[0].strip("`"), int(cells[1]), list_entries(cells[2]))
    with open(out_dir / "value_lists.tsv", "w", encoding="utf-8", newline="\n") as f:
        f.write("# key\tN\tentries (N + 1 of them, index 0 first)\n")
        for key, n, entries in lists:
            f.write("%s\t%d\t%s\n" % (key, n, entries))


# ---------------------------------------------------------------------------------------------------

def read_tsv(path):
    rows = []
    for line in Path(path).read_text(encoding="utf-8").splitlines():
        if not line or line.startswith("#"):
            continue
        rows.append(line.split("\t"))
    return rows


def cxx_str(s):
    """C++ string literal of a data-file text field (escapes already in data-file form)."""
    out = []
    i = 0
    while i < len(s):
        ch = s[i]
        if ch == "\\" and i + 1 < len(s):
            nxt = s[i + 1]
            out.append({"n": "\\n", "t": "\\t", "\\": "\\\\"}[nxt])
            i += 2
            continue
        if ch == '"':
            out.append('\\"')
        elif ord(ch) < 128:
            out.append(ch)
        else:
            out.append("".join("\\x%02x" % b for b in ch.encode("utf-8")) + '" "')
        i += 1
    return '"' + "".join(out) + '"'


def emit(data_dir, out_dir):
    d = Path(data_dir)
    types = read_tsv(d / "effect_types.tsv")
    params = read_tsv(d / "parameters.tsv")
    units = read_tsv(d / "unit_names.tsv")
    nums = read_tsv(d / "number_units.tsv")
    ints = read_tsv(d / "integer_units.tsv")
    lists = read_tsv(d / "value_lists.tsv")
    banner = ["// Generated by tools/catalogue/gen_catalogue.py from engine/catalogue/data/*.tsv (the catalogue",
              "// tables). Do not edit: change the data files and run the generator again."]

    # Header: one id per value list, so the value-text code names lists without searching.
    h = list(banner)
    h += ["#pragma once", "", "namespace tessmar::catalogue", "{", "", "enum ValueListId : int", "{"]
    for r in lists:
        h.append("    VL_%s," % r[0])
    h += ["    value_list_id_count", "};", "", "} // namespace tessmar::catalogue", ""]
    Path(out_dir, "CatalogueListIds.gen.h").write_text("\n".join(h), encoding="utf-8")

    # Header: one name per effect type that has an effect (effect_type_ids.tsv), so code never
    # compares a type with a bare number.
    ids = read_tsv(d / "effect_type_ids.tsv")
    empty = [int(r[0]) for r in types if r[1] == "--"]
    if [int(r[0]) for r in ids] != [t for t in range(len(types)) if t not in empty]:
        fail("effect_type_ids.tsv must name every effect type that has an effect, in order, and only those")
    if len(set(r[1] for r in ids)) != len(ids):
        fail("effect_type_ids.tsv repeats a name")
    e = list(banner)
    e += ["#pragma once", "", "// Effect types by name; plain ints, as the slots store them.", "struct EffectType", "{",
          "    enum Value : int", "    {"]
    for t, ident, what in ids:
        e.append("        %s = %s, // %s: %s" % (ident, t, types[int(t)][1], what))
    e.append("")
    e.append("        first_empty = %d, // %d..%d: shown as \"--\", no effect" % (empty[0], empty[0], empty[-1]))
    e.append("        last_empty = %d," % empty[-1])
    e.append("        first_library = %d, // the DSP library's algorithms, one each" % (empty[-1] + 1))
    e.append("        last_library = %d," % (len(types) - 2))
    e.append("        count = %d" % len(types))
    e += ["    };", "};", ""]
    e += ["constexpr bool is_empty_effect_type(int type) noexcept",
          "{",
          "    return type >= EffectType::first_empty && type <= EffectType::last_empty;",
          "}", "",
          "constexpr bool is_library_effect_type(int type) noexcept",
          "{",
          "    return type >= EffectType::first_library && type <= EffectType::last_library;",
          "}", "",
          "// A type of the catalogue, empty ones included.",
          "constexpr bool is_catalogue_effect_type(int type) noexcept",
          "{",
          "    return type >= 0 && type < EffectType::count;",
          "}", ""]
    Path(out_dir, "EffectTypes.gen.h").write_text("\n".join(e), encoding="utf-8")

    o = list(banner)
    w = o.append
    w('#include "catalogue/CatalogueTables.h"')
    w("")
    w("// clang-format off")
    w("")
    w("const uint32_t FX_PARAM_COUNT[92] = {")
    w("    " + ", ".join(r[2] for r in types))
    w("};")
    w("")
    w("namespace tessmar::catalogue")
    w("{")
    w("")
    layout_enum = {"single": "KnobLayout::single_row", "tenslot": "KnobLayout::ten_slot_row",
                   "tworows": "KnobLayout::two_rows", "fourrows": "KnobLayout::four_rows"}
    first = {}
    w("const ParamEntry param_entries[] = {")
    for n, r in enumerate(params):
        t, idx, label, unit, default, kind, role, mode = r
        first.setdefault(int(t), n)
        role_c = {"onoff": "ParamRole::on_off", "drywet": "ParamRole::dry_wet", "-": "ParamRole::none"}[role]
        lit = default if "." in default else default + ".0"
        w("    {%s, %s, %sf, %s, %s, %s}, // %s/%s" % (cxx_str(label), unit, lit, kind, role_c, mode, t, idx))
    w("};")
    w("const int param_entry_total = %d;" % len(params))
    w("")
    w("const EffectTypeEntry effect_types[effect_type_count] = {")
    for r in types:
        t, name, count, layout, cols = r
        w("    {%s, %s, %s, %s.0f, %d}, // %s" % (cxx_str(name), count, layout_enum[layout], cols,
                                                first.get(int(t), -1), t))
    w("};")
    w("")
    w("const char* const unit_names[unit_type_count] = {")
    for u, name in units:
        w("    %s, // %s" % (cxx_str(name), u))
    w("};")
    w("")
    num_of = {int(r[0]): i for i, r in enumerate(nums)}
    int_of = {int(r[0]): i for i, r in enumerate(ints)}
    w("const NumberUnitEntry number_units[] = {")
    for u, dec, suffix in nums:
        w("    {%s, %s, %s}," % (u, dec, cxx_str(suffix)))
    w("};")
    w("const int number_unit_total = %d;" % len(nums))
    w("")
    w("const IntegerUnitEntry integer_units[] = {")
    for u, n in ints:
        w("    {%s, %s}," % (u, n))
    w("};")
    w("const int integer_unit_total = %d;" % len(ints))
    w("")
    w("// Row of each unit in number_units / integer_units, -1 where the unit has none.")
    w("const int8_t number_unit_row[unit_type_count] = {")
    w("    " + ", ".join(str(num_of.get(u, -1)) for u in range(127)))
    w("};")
    w("const int8_t integer_unit_row[unit_type_count] = {")
    w("    " + ", ".join(str(int_of.get(u, -1)) for u in range(127)))
    w("};")
    w("")
    for r in lists:
        key, entries = r[0], r[2:]
        w("static const char* const list_%s[] = {%s};" % (key, ", ".join(cxx_str(e) for e in entries)))
    w("")
    w("const ValueList value_lists[value_list_id_count] = {")
    for r in lists:
        w('    {"%s", %s, list_%s},' % (r[0], r[1], r[0]))
    w("};")
    w("")
    w("} // namespace tessmar::catalogue")
    Path(out_dir, "CatalogueTables.gen.cpp").write_text("\n".join(o) + "\n", encoding="utf-8")


def main(argv):
    if len(argv) == 4 and argv[1] == "extract":
        extract(argv[2], argv[3])
    elif len(argv) == 4 and argv[1] == "emit":
        emit(argv[2], argv[3])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)

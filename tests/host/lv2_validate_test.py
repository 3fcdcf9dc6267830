#!/usr/bin/env python3
"""The bundle's .ttl files against the LV2 schemas, as lv2_validate (Debian's lv2-dev, with
sord_validate from sordi) checks them. The one error allowed is lv2:portProperty lv2:enumeration on a
parameter of whole steps (atom:Int): JUCE's own LV2 hosting names a parameter's values only when it
is marked so, and the schemas allow the port property on ports alone (the README says so). Every
other error fails, and so does a run that did not check the bundle's files.

    lv2_validate_test.py BUNDLE
"""
import os
import pathlib
import shutil
import subprocess
import sys

LV2 = "http://lv2plug.in/ns/lv2core#"
RANGE = "<http://www.w3.org/2000/01/rdf-schema#range>"
INT = "<http://lv2plug.in/ns/ext/atom#Int>"


def main():
    bundle = sys.argv[1]
    for tool in ("lv2_validate", "sord_validate", "sordi"):
        if shutil.which(tool) is None:
            print(f"lv2_validate_test: needs {tool} (Debian lv2-dev and sordi; tools/install-deps.sh installs them)")
            return 1
    # By name from the bundle's folder: lv2_validate splits its arguments at spaces.
    files = sorted(f for f in os.listdir(bundle) if f.endswith(".ttl"))
    if len(files) < 3:
        print(f"lv2_validate_test: no .ttl files in {bundle}")
        return 1

    # The subjects declared whole numbers, from the triples of the bundle's files.
    whole = set()
    for f in files:
        uri = pathlib.Path(bundle, f).resolve().as_uri()
        triples = subprocess.run(["sordi", uri], capture_output=True, text=True, check=True).stdout
        for line in triples.splitlines():
            parts = line.split(" ", 2)
            if len(parts) == 3 and parts[1] == RANGE and parts[2].startswith(INT):
                whole.add(parts[0].strip("<>"))

    run = subprocess.run(["lv2_validate", *files], capture_output=True, text=True, cwd=bundle)
    out = run.stdout + run.stderr
    summary = [l for l in out.splitlines() if l.startswith("Found ")]
    if not summary:
        print(out)
        print("lv2_validate_test: the validator gave no summary")
        return 1

    # An error is its message line and the lines of the statement it names, indented.
    errors = []
    for line in out.splitlines():
        if line.startswith("error:"):
            errors.append([line[len("error:"):].strip()])
        elif errors and line.startswith("       "):
            errors[-1].append(line.strip())
    allowed, failed = [], []
    for e in errors:
        statement = [p for p in e[1:] if p]
        if (e[0] == f"Subject not in domain <{LV2}Port>" and len(statement) == 3
                and statement[1] == LV2 + "portProperty" and statement[2] == LV2 + "enumeration"
                and statement[0] in whole):
            allowed.append(statement[0])
        else:
            failed.append(" / ".join(e))
    print(summary[-1])
    for subject in allowed:
        print(f"allowed: lv2:enumeration on {subject} (whole steps; JUCE's LV2 hosting reads their names from it)")
    for f in failed:
        print(f"FAIL: {f}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Compile launcher: runs the compile it is given, then refuses any header the compiler reached by a
relative path that leaves a library's folder.

Each library hands out its headers through a face (cmake/Layers.cmake), but a quoted include is
looked for beside the including file first, so "../../engine/Engine_FX_Chain.h" from editor/panel/
would find the engine's header without any face. No compiler option turns that search off in both
GCC and Clang, so the build checks what the compiler opened: the dependency file names every header
by the path it was found by, the including file's folder followed by the include's text, with its
".." left in. A path that climbs out of a library's folder by ".." and lands outside it is such an
include; the face's forwarding headers, which live in the build tree, are the one way allowed.

    include_guard.py --root SOURCE_ROOT LIBRARY... -- COMPILER ARGUMENT...

On a refused include the object file is removed and the compile fails.
"""
import os
import subprocess
import sys


def parse_args(argv):
    if "--" not in argv or len(argv) < 3 or argv[0] != "--root":
        sys.exit("usage: include_guard.py --root SOURCE_ROOT LIBRARY... -- COMPILER ARGUMENT...")
    split = argv.index("--")
    root = os.path.normpath(argv[1])
    folders = [os.path.join(root, name) for name in argv[2:split]]
    return root, folders, argv[split + 1 :]


def option_value(command, option):
    for i, arg in enumerate(command[:-1]):
        if arg == option:
            return command[i + 1]
    return None


def read_depfile(path):
    """The prerequisites of a Makefile rule as the compiler writes it (escaped spaces kept)."""
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        text = f.read().replace("\\\n", " ")
    rule = text.split(": ", 1)[1] if ": " in text else ""
    deps, word, i = [], "", 0
    while i < len(rule):
        c = rule[i]
        if c == "\\" and i + 1 < len(rule) and rule[i + 1] in " #":
            word += rule[i + 1]
            i += 2
            continue
        if c == "$" and rule[i + 1 : i + 2] == "$":
            word += "$"
            i += 2
            continue
        if c.isspace():
            if word:
                deps.append(word)
            word = ""
        else:
            word += c
        i += 1
    if word:
        deps.append(word)
    return deps


def inside(path, folder):
    return path == folder or path.startswith(folder + os.sep)


def escapes(path, folders):
    """(library folder, the path as written up to the climb's end, where it landed) for every climb
    by ".." in `path` that starts inside a library's folder and lands outside it."""
    found = []
    parts = path.split(os.sep)
    here = []  # the folders walked so far, ".." applied
    i = 0
    while i < len(parts):
        if parts[i] != "..":
            if parts[i] not in ("", "."):
                here.append(parts[i])
            i += 1
            continue
        start = os.sep + os.sep.join(here)
        while i < len(parts) and parts[i] in ("..", ".", ""):
            if parts[i] == ".." and here:
                here.pop()
            i += 1
        # The climb lands where the next climb (or the path's end) begins.
        j = i
        while j < len(parts) and parts[j] != "..":
            j += 1
        landed = os.sep + os.sep.join(here + [p for p in parts[i:j] if p not in ("", ".")])
        for folder in folders:
            if inside(start, folder) and not inside(landed, folder):
                found.append((folder, os.sep.join(parts[:i]), landed))
    return found


def includer_of(path, candidates):
    """The file whose folder `path` was looked for in (None if not told) and the include's text; the
    candidates are the files opened before it."""
    best = None
    for candidate in candidates:
        folder = os.path.dirname(candidate)
        if candidate != path and path.startswith(folder + os.sep) and (best is None or len(folder) > len(best[1])):
            best = (candidate, folder)
    if best is None:
        return None, path
    text = path[len(best[1]) + 1 :]
    # Several files of that folder may be open; name the one that has the include.
    for candidate in candidates:
        if os.path.dirname(candidate) == best[1]:
            try:
                with open(candidate, encoding="utf-8", errors="replace") as f:
                    if f'"{text}"' in f.read():
                        return candidate, text
            except OSError:
                pass
    return best[0], text


def main():
    root, folders, command = parse_args(sys.argv[1:])
    status = subprocess.call(command)
    depfile = option_value(command, "-MF")
    if status != 0 or depfile is None or not os.path.exists(depfile):
        return status
    cwd = os.getcwd()
    deps = [d if os.path.isabs(d) else os.path.join(cwd, d) for d in read_depfile(depfile)]
    # The files in the order they were opened, the source first (one read from standard input is
    # looked for beside as if it lay in the working folder).
    opened = ([os.path.join(cwd, "<stdin>")] if "-" in command else []) + deps
    refused = []
    for index, dep in enumerate(opened):
        found = escapes(dep, folders)
        if not found:
            continue
        includer, text = includer_of(dep, opened[:index])
        for folder, climb, landed in found:
            # A header that a climbed-to header includes carries that climb in its including folder:
            # the climb is reported once, at the include that made it.
            if len(climb) <= len(dep) - len(text):
                continue
            where = os.path.relpath(os.path.normpath(includer), root) if includer else "a source"
            library = os.path.relpath(folder, root)
            refused.append(
                f'{where}: error: #include "{text}" leaves {library}/ for {os.path.relpath(landed, root)} by a '
                f"relative path; include another library's header by its own name, through a face this "
                f"library is given (cmake/Layers.cmake)"
            )
    if not refused:
        return 0
    for line in dict.fromkeys(refused):
        print(line, file=sys.stderr)
    output = option_value(command, "-o")
    if output and os.path.exists(output):
        os.remove(output)
    return 1


if __name__ == "__main__":
    sys.exit(main())

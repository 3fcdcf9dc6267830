#!/usr/bin/env python3
"""The compiler keeps the layers: a header outside the face a library is given does not compile in that
library's sources, while the faces' own headers do.

Each case compiles a one-line source, #include "<header>", with the exact command the build uses for
one source of a library (from compile_commands.json), and expects it to compile or to fail because
the header is not found.

    layering_compile_test.py SOURCE_ROOT BUILD_DIR
"""
import json
import os
import shlex
import subprocess
import sys
import tempfile

# (library whose command is used, header, whether it must compile)
CASES = [
    # What each layer is given.
    ("editor", "PluginProcessor.h", True),
    ("editor", "command_post.h", True),
    ("editor", "catalogue/UnitText.h", True),
    ("processor", "Engine_FX_Chain.h", True),
    ("processor", "slot/Engine_FX.h", True),
    ("engine", "Turnix_FX_Delay.h", True),
    ("effects", "common/AlgoRegistry.h", True),
    ("plugin", "editor_factory.h", True),
    # The editor reaches neither the engine's tree nor the processor's insides.
    ("editor", "Engine_FX_Chain.h", False),
    ("editor", "slot/Engine_FX.h", False),
    ("editor", "default_structure.h", False),
    ("editor", "root_engine.h", False),
    ("editor", "commands_common.h", False),
    # Nor anything below the processor and the engine's narrow face.
    ("editor", "Turnix_FX_Delay.h", False),
    ("editor", "common/AlgoRegistry.h", False),
    # Internals of each library stay its own.
    ("processor", "slot/Engine_FX_Library.h", False),
    ("processor", "moog1/MoogLpf.h", False),
    ("engine", "Turnix_FX_Wave_Voices.h", False),
    ("effects", "moog1/MoogLpf.h", False),
    ("plugin", "KALP_GUI_MAIN.h", False),
    # And nothing reaches up.
    ("engine", "PluginProcessor.h", False),
    ("shapes", "command_post.h", False),
    ("dsp", "SG.h", False),
]


def command_for(entries, root, library):
    """The compile command of the first source in `library`'s folder: directory, arguments, source."""
    folder = os.path.join(root, library) + os.sep
    for entry in entries:
        path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        if path.startswith(folder) and path.endswith(".cpp"):
            args = entry.get("arguments") or shlex.split(entry["command"])
            return entry["directory"], args, path
    return None


def probe_command(directory, args, source, probe):
    """`args` with `probe` checked in place of `source`: no object, no dependency file."""
    out = []
    skip = False
    for arg in args:
        if skip:
            skip = False
        elif arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
        elif arg in ("-MD", "-MMD", "-c"):
            pass
        elif os.path.normpath(os.path.join(directory, arg)) == source:
            out.append(probe)
        else:
            out.append(arg)
    return out + ["-fsyntax-only"]


def main():
    root, build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        for library, header, must_compile in CASES:
            found = command_for(entries, root, library)
            if found is None:
                print(f"FAIL: no compile command for a source of {library}/")
                failures += 1
                continue
            directory, args, source = found
            probe = os.path.join(work, f"probe_{library}.cpp")
            with open(probe, "w") as f:
                f.write(f'#include "{header}"\n')
            run = subprocess.run(probe_command(directory, args, source, probe), cwd=directory, capture_output=True, text=True)
            compiled = run.returncode == 0
            not_found = f"{header}: No such file or directory" in run.stderr
            if must_compile and not compiled:
                print(f"FAIL: {library}/ cannot include \"{header}\":\n{run.stderr[:2000]}")
                failures += 1
            elif not must_compile and (compiled or not not_found):
                why = "it compiled" if compiled else "it failed for another reason:\n" + run.stderr[:2000]
                print(f"FAIL: {library}/ was to be refused \"{header}\", but {why}")
                failures += 1
            else:
                verdict = "compiles" if must_compile else "refused"
                print(f"ok: {library}/ + \"{header}\": {verdict}")
    if failures:
        print(f"{failures} of {len(CASES)} cases failed")
        return 1
    print(f"layering: the compiler keeps the layers ({len(CASES)} cases)")
    return 0


if __name__ == "__main__":
    sys.exit(main())

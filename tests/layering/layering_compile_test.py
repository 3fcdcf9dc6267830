#!/usr/bin/env python3
"""The compiler keeps the layers: a header outside the face a library is given does not compile in that
library's sources, while the faces' own headers do, and no relative path leads out of a library's
folder.

Each case compiles a one-line source, #include "<header>", with the exact command the build uses for
one source of a folder (from compile_commands.json, run through the build's compile launcher, which
refuses relative paths out of a library's folder). A relative header is written as if in that folder
(the source is read from standard input there); any other in a folder of its own. A case expects the
source to compile, the header not to be found, or the launcher to refuse the path.

    layering_compile_test.py SOURCE_ROOT BUILD_DIR LAUNCHER...
"""
import json
import os
import shlex
import subprocess
import sys
import tempfile

COMPILES = "compiles"
NOT_FOUND = "not found"
LEAVES = "leaves its library"

# (folder whose compile command is used, header, what must happen)
CASES = [
    # What each layer is given.
    ("editor", "PluginProcessor.h", COMPILES),
    ("editor", "command_post.h", COMPILES),
    ("editor", "catalogue/UnitText.h", COMPILES),
    ("processor", "Engine_FX_Chain.h", COMPILES),
    ("processor", "slot/Engine_FX.h", COMPILES),
    ("processor", "Turnix_FX_oldFilter.h", COMPILES),
    ("engine", "Turnix_FX_Delay.h", COMPILES),
    ("engine", "fnd/Approx.h", COMPILES),
    ("effects", "common/AlgoRegistry.h", COMPILES),
    ("plugin", "editor_factory.h", COMPILES),
    # The editor reaches neither the engine's tree nor the processor's insides.
    ("editor", "Engine_FX_Chain.h", NOT_FOUND),
    ("editor", "slot/Engine_FX.h", NOT_FOUND),
    ("editor", "default_structure.h", NOT_FOUND),
    ("editor", "root_engine.h", NOT_FOUND),
    ("editor", "commands_common.h", NOT_FOUND),
    # Nor anything below the processor and the engine's narrow face, not even what the processor
    # keeps for its slots or the DSP library under the shapes.
    ("editor", "Turnix_FX_Delay.h", NOT_FOUND),
    ("editor", "common/AlgoRegistry.h", NOT_FOUND),
    ("editor", "Turnix_FX_oldFilter.h", NOT_FOUND),
    ("editor", "fnd/Approx.h", NOT_FOUND),
    ("plugin", "Turnix_FX_oldFilter.h", NOT_FOUND),
    ("plugin", "fnd/Approx.h", NOT_FOUND),
    # Internals of each library stay its own.
    ("processor", "slot/Engine_FX_Library.h", NOT_FOUND),
    ("processor", "moog1/MoogLpf.h", NOT_FOUND),
    ("engine", "Turnix_FX_Wave_Voices.h", NOT_FOUND),
    ("effects", "moog1/MoogLpf.h", NOT_FOUND),
    ("plugin", "KALP_GUI_MAIN.h", NOT_FOUND),
    # And nothing reaches up.
    ("engine", "PluginProcessor.h", NOT_FOUND),
    ("shapes", "command_post.h", NOT_FOUND),
    ("dsp", "SG.h", NOT_FOUND),
    # A relative path is looked for beside the including file, past every face: one that leaves its
    # library's folder is refused wherever it leads, a header of a face it is given included; one
    # that stays inside compiles.
    ("editor/panel", "../../engine/Engine_FX_Chain.h", LEAVES),
    ("editor/panel", "../../effects/Turnix_FX_Delay.h", LEAVES),
    ("editor/panel", "../../processor/root_engine.h", LEAVES),
    ("editor/panel", "../../processor/PluginProcessor.h", LEAVES),
    ("engine/slot", "../../shapes/SG.h", LEAVES),
    ("processor", "../dsp/fnd/Approx.h", LEAVES),
    ("editor/panel", "../gui/fonts.h", COMPILES),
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


def probe_command(directory, args, source, probe, depfile):
    """`args` with `probe` checked in place of `source` ("-": standard input): no object, the
    dependency file that the launcher reads written to `depfile`."""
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
            out += ["-x", "c++", "-"] if probe == "-" else [probe]
        else:
            out.append(arg)
    return out + ["-fsyntax-only", "-MD", "-MF", depfile]


def main():
    root, build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    launcher = sys.argv[3:]
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        for index, (folder, header, expected) in enumerate(CASES):
            found = command_for(entries, root, folder)
            if found is None:
                print(f"FAIL: no compile command for a source of {folder}/")
                failures += 1
                continue
            directory, args, source = found
            line = f'#include "{header}"\n'
            depfile = os.path.join(work, f"probe_{index}.d")
            if header.startswith("../"):
                # In place: read from standard input in the folder, as a source lying there is. The
                # build's paths are absolute but the object's, which a probe drops.
                command = probe_command(directory, args, source, "-", depfile)
                cwd = os.path.join(root, folder)
            else:
                probe = os.path.join(work, f"probe_{index}.cpp")
                with open(probe, "w") as f:
                    f.write(line)
                command, cwd, line = probe_command(directory, args, source, probe, depfile), directory, None
            run = subprocess.run(launcher + command, cwd=cwd, input=line, capture_output=True, text=True)
            library = folder.split("/")[0]
            if run.returncode == 0:
                got = COMPILES
            elif f"{header}: No such file or directory" in run.stderr:
                got = NOT_FOUND
            elif f'#include "{header}" leaves {library}/' in run.stderr:
                got = LEAVES
            else:
                got = "failed for another reason:\n" + run.stderr[:2000]
            if got != expected:
                print(f'FAIL: {folder}/ + "{header}" was to be "{expected}", but {got}')
                if got == NOT_FOUND or got == COMPILES:
                    print(run.stderr[:2000])
                failures += 1
            else:
                print(f'ok: {folder}/ + "{header}": {got}')
    if failures:
        print(f"{failures} of {len(CASES)} cases failed")
        return 1
    print(f"layering: the compiler keeps the layers ({len(CASES)} cases)")
    return 0


if __name__ == "__main__":
    sys.exit(main())

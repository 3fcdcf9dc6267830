#!/usr/bin/env bash
# The tree keeps its layers, and the check finds an editor header included from processor/, a
# processor header included from common/, and JUCE's internals named outside the one file kept for them.
set -euo pipefail
root=$1
check="$root/tools/check-layering.sh"
bash "$check" "$root" || { echo "FAIL: the tree breaks its layers" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/common" "$work/processor" "$work/editor/window"
touch "$work/editor/PluginEditor.h" "$work/editor/window/tick_helpers.h" "$work/processor/PluginProcessor.h"
printf '#include "PluginProcessor.h"\n#include "command_post.h"\n' > "$work/processor/fine.cpp"
printf '#include "PluginEditor.h"\n  #  include "window/tick_helpers.h"\n' > "$work/processor/bad.cpp"
printf '#include "PluginProcessor.h"\n' > "$work/common/bad.h"
if bash "$check" "$work" 2> "$work/out"; then
  echo "FAIL: a broken tree passed" >&2
  exit 1
fi
for line in 'processor/bad.cpp includes "PluginEditor.h" from editor/' \
            'processor/bad.cpp includes "window/tick_helpers.h" from editor/' \
            'common/bad.h includes "PluginProcessor.h" from processor/'; do
  grep -qF "layering: $line" "$work/out" || { cat "$work/out" >&2; echo "FAIL: not reported: $line" >&2; exit 1; }
done
[ "$(wc -l < "$work/out")" -eq 3 ] || { cat "$work/out" >&2; echo "FAIL: more than the three faults reported" >&2; exit 1; }
# JUCE's internals: the one file kept for them may name them, a file beside it may not.
rm -f "$work/processor/bad.cpp" "$work/common/bad.h"
printf 'using S = juce::RenderingHelpers::SoftwareRendererSavedState;\n' > "$work/editor/window/juce_internals.cpp"
printf 'auto* x = juce::X11Symbols::getInstance();\n' > "$work/editor/window/peer_painting.cpp"
if bash "$check" "$work" 2> "$work/out"; then
  echo "FAIL: JUCE internals outside their file passed" >&2
  exit 1
fi
[ "$(cat "$work/out")" = "layering: editor/window/peer_painting.cpp:1:auto* x = juce::X11Symbols::getInstance(); uses JUCE internals" ] ||
  { cat "$work/out" >&2; echo "FAIL: the internals report names the wrong files" >&2; exit 1; }
echo "layering: ok"

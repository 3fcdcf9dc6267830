#!/usr/bin/env bash
# The tree keeps its layers, and the check finds includes that break them (from a lower layer into a
# higher one, and past the layers a library builds on) and JUCE's internals named in the editor.
set -euo pipefail
root=$1
check="$root/tools/check-layering.sh"
bash "$check" "$root" || { echo "FAIL: the tree breaks its layers" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/common" "$work/processor" "$work/editor/window" "$work/engine/slot" "$work/effects" "$work/dsp" \
         "$work/shapes" "$work/plugin"
touch "$work/editor/PluginEditor.h" "$work/editor/window/tick_helpers.h" "$work/processor/PluginProcessor.h" \
      "$work/engine/command_post.h" "$work/engine/slot/Engine_FX.h" "$work/effects/Turnix_FX_Delay.h" "$work/shapes/SG.h"
printf '#include "PluginProcessor.h"\n#include "command_post.h"\n' > "$work/processor/fine.cpp"
printf '#include "PluginEditor.h"\n  #  include "window/tick_helpers.h"\n' > "$work/processor/bad.cpp"
printf '#include "PluginProcessor.h"\n' > "$work/common/bad.h"
# The editor may use the engine's posts and the processor, never the effects; the effects never reach
# the engine above them, and the DSP library builds on nothing.
printf '#include "PluginProcessor.h"\n#include "command_post.h"\n#include "SG.h"\n' > "$work/editor/fine.cpp"
printf '#include "Turnix_FX_Delay.h"\n' > "$work/editor/window/bad.cpp"
printf '#include "slot/Engine_FX.h"\n#include "SG.h"\n' > "$work/effects/bad.cpp"
printf '#include "SG.h"\n' > "$work/dsp/bad.h"
printf '#include "PluginProcessor.h"\n#include "slot/Engine_FX.h"\n' > "$work/plugin/bad.cpp"
# A relative path never leaves its library, not even for a library it may use; inside it, it may.
printf '#include "../../engine/slot/Engine_FX.h"\n#include "../../effects/Turnix_FX_Delay.h"\n' > "$work/editor/window/climb.cpp"
printf '#include "../PluginEditor.h"\n#include "../window/tick_helpers.h"\n' > "$work/editor/window/fine.cpp"
printf '#include "../engine/command_post.h"\n' > "$work/processor/climb.cpp"
if bash "$check" "$work" 2> "$work/out"; then
  echo "FAIL: a broken tree passed" >&2
  exit 1
fi
faults=('processor/bad.cpp includes "PluginEditor.h" from editor/'
        'processor/bad.cpp includes "window/tick_helpers.h" from editor/'
        'common/bad.h includes "PluginProcessor.h" from processor/'
        'editor/window/bad.cpp includes "Turnix_FX_Delay.h" from effects/'
        'effects/bad.cpp includes "slot/Engine_FX.h" from engine/'
        'dsp/bad.h includes "SG.h" from shapes/'
        'plugin/bad.cpp includes "slot/Engine_FX.h" from engine/'
        'editor/window/climb.cpp includes "../../engine/slot/Engine_FX.h" from engine/ by a relative path'
        'editor/window/climb.cpp includes "../../effects/Turnix_FX_Delay.h" from effects/ by a relative path'
        'processor/climb.cpp includes "../engine/command_post.h" from engine/ by a relative path')
for line in "${faults[@]}"; do
  grep -qF "layering: $line" "$work/out" || { cat "$work/out" >&2; echo "FAIL: not reported: $line" >&2; exit 1; }
done
[ "$(wc -l < "$work/out")" -eq "${#faults[@]}" ] || { cat "$work/out" >&2; echo "FAIL: more faults reported than made" >&2; exit 1; }
# JUCE's internals: no editor file may name them.
rm -f "$work"/*/bad.* "$work"/*/climb.* "$work"/editor/window/bad.cpp "$work"/editor/window/climb.cpp
printf 'using S = juce::RenderingHelpers::SoftwareRendererSavedState;\n' > "$work/editor/window/painting.cpp"
printf 'auto* x = juce::X11Symbols::getInstance();\n' > "$work/editor/window/pictures.cpp"
if bash "$check" "$work" 2> "$work/out"; then
  echo "FAIL: JUCE internals in the editor passed" >&2
  exit 1
fi
[ "$(sort "$work/out")" = "layering: editor/window/painting.cpp:1:using S = juce::RenderingHelpers::SoftwareRendererSavedState; uses JUCE internals
layering: editor/window/pictures.cpp:1:auto* x = juce::X11Symbols::getInstance(); uses JUCE internals" ] ||
  { cat "$work/out" >&2; echo "FAIL: the internals report names the wrong files" >&2; exit 1; }
echo "layering: ok"

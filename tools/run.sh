#!/usr/bin/env bash
# Builds the plug-in, installs it for the current user (VST3 into ~/.vst3, LV2 into ~/.lv2) and runs
# it on real audio: a sine from sox through the installed VST3, written to build/render/out.wav.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD_DIR" -j "$JOBS" --target Tessmar_VST3 Tessmar_LV2 Tessmar_Standalone tessmar-render

artefacts="$BUILD_DIR/plugin/Tessmar_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/TORV Tessmar.vst3" "$HOME/.lv2/TORV Tessmar.lv2"
cp -r "$artefacts/VST3/TORV Tessmar.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/TORV Tessmar.lv2" "$HOME/.lv2/"
echo "installed: $HOME/.vst3/TORV Tessmar.vst3 and $HOME/.lv2/TORV Tessmar.lv2"

out="$BUILD_DIR/render"
mkdir -p "$out"
sox -n -r 48000 -c 2 -b 32 -e floating-point "$out/in.wav" synth 3 sine 220 sine 330 gain -6
"$BUILD_DIR/tools/tessmar-render" --plugin "$HOME/.vst3/TORV Tessmar.vst3" \
    --in "$out/in.wav" --out "$out/out.wav" --block 512 --tempo 120
echo "rendered: $out/out.wav"
sox "$out/out.wav" -n stat 2>&1 | grep -E "Length|RMS +amplitude|Maximum amplitude"
echo "LV2 ports (lv2info):"
lv2info https://torv-audio.example/plugins/tessmar | awk '
    /Type:/   { t = $2; sub(/.*#/, "", t) }
    /Symbol:/ { if (t == "AudioPort" || t == "AtomPort") printf "  %-10s %s\n", t, $2 }'

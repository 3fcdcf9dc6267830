#!/usr/bin/env bash
# Measures how long a pointer gesture takes to reach the screen: the editor host opens the editor at
# 1200x800 on a private Xvfb screen, pauses the audio, gives the panel the gesture test's element list
# and drags its plain knob finely with EVENTS pointer events (default 300) of one pixel each. Each
# event waits for the panel's next paint, and the next one follows 0-17 ms later. Prints the time
# from event to the end of that paint (median, 90th percentile, worst) and the panel's paint time
# alone. JUCE paints a window at its display's refresh (100 Hz on Xvfb, which reports none), so about
# half a refresh period goes to waiting for it.
#   tools/editor-frame-latency.sh [EVENTS] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
events=${1:-300}
build=${2:-build}
tool="$build/tools/tessmar-editor-host"
[ -x "$tool" ] || { echo "build tessmar-editor-host first ($tool)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"
unset XDG_CONFIG_HOME
host() { XVFB_SCREEN=2560x1415x24 tools/xvfb-test.sh "$tool" --size 1200x800 "$@"; }

printf 'wait 300\npanel-fixture\nwait 200\ndump %s\n' "$work/fixture.txt" > "$work/fixture.script"
host --script "$work/fixture.script" --log "$work/fixture.log" >/dev/null
read -r x y < <(awk '$1 == "panel" { px = $2; py = $3; pw = $4; ph = $5 }
  $1 == "element" && $2 == 4 { printf "%d %d\n", px + pw * ($6 + $8 / 2), py + ph * ($7 + $9 / 2); exit }' "$work/fixture.txt")
# Audio paused: nothing else repaints the panel. A fine drag, one pixel per event, changes the knob
# at every event.
printf 'wait 1500\naudio pause\npanel-fixture\nwait 300\nlatency %d %d %d %d %d shift\n' "$x" "$y" "$x" "$((y - events))" "$events" > "$work/drag.script"
host --script "$work/drag.script" --log "$work/drag.log" >/dev/null
awk '$1 == "latency" {
  printf "event to painted frame over %d knob-drag events: median %.2f ms, p90 %.2f ms, worst %.2f ms (%d without a paint in 500 ms); panel paint median %.2f ms\n",
         $3, $5 / 1000, $7 / 1000, $9 / 1000, $11, $13 / 1000 }' "$work/drag.log"

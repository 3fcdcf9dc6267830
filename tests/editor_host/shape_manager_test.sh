#!/usr/bin/env bash
# The shape editor's shape manager and files in tessmar-editor-host at 1200 x 481, on the default
# structure's first LFO (three shapes): "+" held down adds shapes up to ten tiles, an eleventh press
# is refused (1056, answered by 525, which flashes the view) and adds nothing; SMOOTH then UNDO
# gives the engine its shape back as it was (the engine's shapes read from the dump); LOAD MORPH
# over a folder of saved morphs shows the browser, and a double click on a morph loads it, closes the
# browser and the strip shows its shapes. Places are read from the host's dump.
#   shape_manager_test.sh EDITOR_HOST XVFB_TEST [REFERENCE_DIR]  (the pictures are copied there)
# shellcheck source=host_test_setup.sh
. "$(dirname "$0")/host_test_setup.sh"
shots=${3:-}
# shellcheck source=lfo_display.sh
. "$here/lfo_display.sh"

host() { XVFB_SCREEN=1920x1080x24 "$xvfb" "$tool" --size 1200x481 "$@"; }
tiles() { awk '$1 == "shape-strip" { for (i = 2; i < NF; ++i) if ($i == "tiles") print $(i + 1) }' "$1"; }
engine_shapes() { grep -E '^engine-(shape|segment) ' "$1"; }
field() { awk -v key="$2" -v line="$3" '$1 == line { for (i = 2; i < NF; ++i) if ($i == key) { print $(i + 1); exit } }' "$1"; }

first_lfo_display
open="wait 300
post engine 1002 a=0 b=$lv c=0 d=$sg v2=1
wait 600"

printf '%s\ndump open.txt\n' "$open" > open.script
host --script open.script --log open.log || fail "the opening session failed"
read -r px py <<< "$(awk '$1 == "shape-panel" { print $2, $3; exit }' open.txt)"
[ -n "$px" ] || fail "no tool panel in the dump"
first=$(tiles open.txt)
[ "$first" -ge 1 ] && [ "$first" -lt 10 ] || fail "the first LFO has $first shapes"
# The middle of the add button and of tool button k in the window.
read -r ax ay <<< "$(awk -v px="$px" -v py="$py" '$1 == "shape-add" { print px + $2 + int($4 / 2), py + $3 + int($5 / 2); exit }' open.txt)"
button() { awk -v k="$1" -v px="$px" -v py="$py" '$1 == "shape-button" && $2 == k { print px + $3 + int($5 / 2), py + $4 + int($6 / 2); exit }' open.txt; }

# "+" is read while its button is still down: a press, a pause, a release.
{
    echo "$open"
    for _ in $(seq "$first" 9); do printf 'press %s %s\nwait 100\nrelease %s %s\nwait 300\n' "$ax" "$ay" "$ax" "$ay"; done
    printf 'screenshot ten.png\ndump ten.txt\n'
    # The flash is looked at as soon as it shows: the engine's refusal comes back after a loaded
    # machine's delay, and the flash fades within half a second.
    printf 'press %s %s\nwait 100\nrelease %s %s\nwait violet-flash\ndump eleven.txt\nwait 300\n' "$ax" "$ay" "$ax" "$ay"
    printf 'dump after.txt\n'
} > plus.script
host --script plus.script --log plus.log || fail "the adding session failed"
[ "$(tiles ten.txt)" = 10 ] || fail "ten presses gave $(tiles ten.txt) tiles"
[ "$(grep -c '^shape-tile .* visible 1 ' ten.txt)" = 10 ] || fail "not ten tiles on screen"
[ "$(grep -c '^engine-shape ' ten.txt)" = 10 ] || fail "the engine does not hold ten shapes"
[ "$(grep -c 'ring editor->engine code=1047 ' plus.log)" = $((10 - first)) ] || fail "one 1047 per added shape"
[ "$(grep -c 'ring editor->engine code=1056 ' plus.log)" = 1 ] || fail "the eleventh press sent no 1056"
[ "$(grep -c 'ring engine->editor code=525 ' plus.log)" = 1 ] || fail "the engine did not answer 525"
[ "$(tiles after.txt)" = 10 ] && [ "$(grep -c '^engine-shape ' after.txt)" = 10 ] || fail "the eleventh press added a shape"
awk '$1 == "curve-flash" { exit !($5 > 0) }' eleven.txt || fail "the refused press did not flash the view"

# SMOOTH then UNDO: the engine's shapes as they were.
read -r sx sy <<< "$(button 15)"
read -r ux uy <<< "$(button 29)"
cat > smooth.script <<SCRIPT
$open
dump before.txt
click $sx $sy
wait 600
dump smoothed.txt
click $ux $uy
wait 600
dump undone.txt
SCRIPT
host --script smooth.script --log smooth.log || fail "the smoothing session failed"
engine_shapes before.txt > before.shapes
engine_shapes smoothed.txt > smoothed.shapes
engine_shapes undone.txt > undone.shapes
[ -s before.shapes ] || fail "no engine shapes in the dump"
cmp -s before.shapes smoothed.shapes && fail "SMOOTH did not reach the engine"
cmp -s before.shapes undone.shapes || fail "after UNDO the engine's shapes differ: $(diff before.shapes undone.shapes | head -4 | tr '\n' ' ')"

# LOAD MORPH over saved morphs, then a double click on one of four parts.
printf '%s\ndump folders.txt\n' "$open" > folders.script
host --script folders.script --log folders.log || fail "the folder session failed"
folder=$(find "$HOME" -type d -path '*Shapes/LFO' | head -1)
[ -n "$folder" ] || fail "no LFO shape folder"
python3 - "$folder" "$here" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
from morph_files import shape_file
folder = sys.argv[1]
for k, parts in enumerate((2, 4, 3)):
    for part in range(parts):
        shape_file('%s/Morph%d_%d.xml' % (folder, k, part), k, part)
PY
read -r lx ly <<< "$(button 27)"
cat > load.script <<SCRIPT
$open
click $lx $ly
wait 400
screenshot browser.png
dump browser.txt
SCRIPT
host --script load.script --log load.log || fail "the browsing session failed"
[ "$(field browser.txt browser shape-editor)" = 1 ] || fail "LOAD MORPH did not show the browser"
[ "$(field browser.txt visible shape-browser)" = 1 ] || fail "the browser is hidden"
[ "$(field browser.txt morphs shape-browser)" = 3 ] || fail "three morphs, not $(field browser.txt morphs shape-browser)"
read -r bx by <<< "$(awk '$1 == "shape-browser" { print $2, $3; exit }' browser.txt)"
read -r mx my <<< "$(awk -v bx="$bx" -v by="$by" '$1 == "browser-tile" && $2 == "morph" && / visible 1 / && / parts 4 / { print bx + $4 + int($6 / 2), by + $5 + int($7 / 2); exit }' browser.txt)"
[ -n "$mx" ] || fail "no morph of four parts on screen"
cat >> load.script <<SCRIPT
doubleclick $mx $my
wait 800
screenshot loaded.png
dump loaded.txt
SCRIPT
host --script load.script --log load.log || fail "the loading session failed"
[ "$(field loaded.txt browser shape-editor)" = 0 ] || fail "the double click left the browser open"
[ "$(grep -c 'ring editor->engine code=1045 ' load.log)" = 1 ] || fail "no morph went to the engine"
[ "$(tiles loaded.txt)" = 4 ] || fail "the strip shows $(tiles loaded.txt) tiles, not the morph's four"
[ "$(grep -c '^engine-shape ' loaded.txt)" = 4 ] || fail "the engine holds $(grep -c '^engine-shape ' loaded.txt) shapes"

if [ -n "$shots" ]; then
    cp ten.png "$shots/shape_manager_ten_tiles.png"
    cp browser.png "$shots/shape_manager_browser.png"
    cp loaded.png "$shots/shape_manager_loaded.png"
fi
echo "shape manager: $first shapes to 10, eleventh refused; SMOOTH+UNDO restores the engine's shapes; a morph of 4 loaded"

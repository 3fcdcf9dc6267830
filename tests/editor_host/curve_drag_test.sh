#!/usr/bin/env bash
# Drags and pencils in the shape editor's curve view, driven with the pointer in tessmar-editor-host
# on the default structure's first LFO: a STEP PENCIL stroke across the whole width reaches the
# engine as at most N flat steps (read back from the engine's shapes once the editor has been
# closed and opened again), also with a stored grid of 100000 (read as 64); a block made with the
# block tool and moved, seen while the button is still down (block range, emptied old place, the
# tinted block and its MOVE mark in the picture) and after the release.
#   curve_drag_test.sh EDITOR_HOST XVFB_TEST
# shellcheck source=host_test_setup.sh
. "$(dirname "$0")/host_test_setup.sh"
# shellcheck source=lfo_display.sh
. "$here/lfo_display.sh"

host() { XVFB_SCREEN=1920x1080x24 "$xvfb" "$tool" "$@"; }
# Flat segments (y1 = y2, x1 < x2) and all segments of the curve view's shape in a dump.
flat() { awk '$1 == "curve-segment" && $4 == $8 && $3 < $7 { n++ } END { print n + 0 }' "$1"; }
block() { awk '$1 == "curve-edit" { print $6, $7; exit }' "$1"; }
# The shape the curve view edits, and shape K of the engine's generator in a dump: its flat
# segments and its segments as the curve view's lines give them.
shown() { awk '$1 == "curve-edit" { print $11; exit }' "$1"; }
engine_flat() { awk -v k="$2" '$1 == "engine-segment" && $2 == k && $5 == $9 && $4 < $8 { n++ } END { print n + 0 }' "$1"; }
engine_shape() { awk -v k="$2" '$1 == "engine-segment" && $2 == k { print $3, $4, $5, $6, $7, $8, $9 }' "$1"; }
view_shape() { awk '$1 == "curve-segment" { print $2, $3, $4, $5, $6, $7, $8 }' "$1"; }

first_lfo_display --size 1200x800
open_editor="post engine 1002 a=0 b=$lv c=0 d=$sg v2=1"

# The curve view at 1200 x 800 fills 0 0 791 800: drawing area 748.3 x 757.3 from (21.4, 21.4).
# A diagonal stroke with the STEP PENCIL (tool button 5009) from the bottom left to the top right.
# The window opens once the engine has answered its open post, which it handles after every post
# sent before it (the stroke's too).
stroke() {
  cat <<SCRIPT
wait 300
$1
$open_editor
wait shape-editor
wait 500
command 5009 shape_editor
wait 200
drag 23 760 768 60 60
wait 300
dump drawn.txt
close
wait 200
open
wait 300
$open_editor
wait shape-editor
wait 300
dump reread.txt
SCRIPT
}
# The stroke in the engine's shape that was drawn on. The window opens on the shape nearest the
# generator's morph input, which its modulation moves while the audio runs: only when that is the
# drawn shape again does the reopened curve view show the stroke.
read_back() {
  k=$(shown drawn.txt)
  [ -n "$k" ] || fail "no shape under edit in the stroke's dump"
  if [ "$(shown reread.txt)" = "$k" ]; then
    cmp -s <(view_shape drawn.txt) <(view_shape reread.txt) || fail "the reopened curve view is not the drawn shape $k"
  fi
  cmp -s <(view_shape drawn.txt) <(engine_shape reread.txt "$k") || fail "the engine's shape $k is not the drawn one"
}
stroke "" > stroke.script
host --size 1200x800 --script stroke.script --log stroke.log || fail "the stroke session failed"
grep -q "^curve-edit tool 4 " drawn.txt || fail "the STEP PENCIL was not chosen"
[ "$(flat drawn.txt)" = 16 ] || fail "the stroke drew $(flat drawn.txt) flat steps, not one per column"
read_back
n=$(engine_flat reread.txt "$k")
[ "$n" = 16 ] || fail "the engine's shape $k holds $n flat steps, not 16"

stroke "post engine 1067 a=0 b=$lv c=0 d=$sg e=100000" > wide.script
host --size 1200x800 --script wide.script --log wide.log || fail "the grid 100000 session failed"
grep -q "^curve-grid x 100000 y 100000 read 64 64" drawn.txt || fail "grid 100000 not read as 64: $(grep '^curve-grid' drawn.txt)"
read_back
n=$(engine_flat reread.txt "$k")
[ "$n" -le 64 ] && [ "$n" -gt 16 ] || fail "a stroke at grid 100000 left $n flat steps in the engine's shape $k"

# At 1200 x 481 the curve view fills 0 0 950 481: drawing area 898.7 x 429.7 from (25.6, 25.6).
# The block tool (5012) makes a block over 0.25..0.5; a press low inside it (MOVE) drags it right
# by an eighth and holds.
cat > block.script <<SCRIPT
wait 300
$open_editor
wait 500
audio pause
command 5012 shape_editor
wait 300
move 250 240
drag 250 240 475 240 10
wait 400
dump made.txt
pixel 300 300
move 363 402
wait 300
drag 363 402 475 402 10 hold
wait 400
dump during.txt
screenshot during.png
pixel 300 300
pixel 450 300
pixel 620 300
pixel 475 418
release 475 402
wait 400
dump released.txt
SCRIPT
host --size 1200x481 --script block.script --log block.log || fail "the block session failed"
read -r s0 e0 <<< "$(block made.txt)"
read -r s1 e1 <<< "$(block during.txt)"
python3 - "$s0" "$e0" "$s1" "$e1" <<'PY' || fail "block $s0 $e0 moved to $s1 $e1, not an eighth to the right"
import sys
s0, e0, s1, e1 = map(float, sys.argv[1:])
assert abs(s0 - 0.25) < 0.002 and e0 == 0.5, (s0, e0)
assert abs(s1 - s0 - 0.125) < 0.002 and abs((e1 - s1) - (e0 - s0)) < 1e-5, (s1, e1)
PY
grep -q "^curve-edit tool 5 block 1 $s1 $e1 " released.txt || fail "the release changed the block: $(block released.txt)"
# Pixels at 0.3 before the move and during it, inside the moved block and beside it, and the MOVE
# mark's place: the old place is emptied, the block is tinted apart from the curve beside it.
mapfile -t px < <(awk '$1 == "pixel" { print $4 }' block.log)
[ "${#px[@]}" = 5 ] || fail "pixels read: ${px[*]}"
[ "${px[0]}" != "${px[1]}" ] || fail "the block's old place looks as before the move"
[ "${px[2]}" != "${px[3]}" ] || fail "the moved block is not drawn apart from the curve beside it"
# The MOVE mark's white square sits low in the middle of the moved block (0.5 of the curve).
python3 -c "import sys; v = int(sys.argv[1], 16); sys.exit(0 if min((v >> 16) & 255, (v >> 8) & 255, v & 255) >= 0xe0 else 1)" \
  "${px[4]}" || fail "no MOVE mark in the middle of the moved block: ${px[4]}"
awk '$1 == "curve-segment" && $3 > 0.26 && $7 < 0.37 && ($4 > 0.0001 || $8 > 0.0001) { bad = 1 } END { exit bad }' during.txt ||
  fail "the block's old place is not emptied during the drag"
echo "curve drags: ok"

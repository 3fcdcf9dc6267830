#!/usr/bin/env bash
# The shape preview tiles of the shape editor's tool panel in tessmar-editor-host at 1200 x 800,
# opened on the default structure's first LFO generator: one tile per shape with its sampled curve
# and one current tile, then with the pointer and keys: a hover that shows a tile's close button,
# the speed stepped by the arrow and typed into the label, and a close that marks the tile's delete
# request. (The blue frame of the current tile and the speed labels following the panel's setting
# are the C++ tests ShapePaint.TheCurrentStripTileFollowsTheMorphPositionAndIsFramedInBlue and
# ToolPanelBinding.RebindShowsTheSpeedsAsSetAndDropsTheTitleValue.) Places are read from the host's dump, so the test
# follows the panel's layout.
#   shape_preview_test.sh EDITOR_HOST XVFB_TEST
# shellcheck source=host_test_setup.sh
. "$(dirname "$0")/host_test_setup.sh"

host() { XVFB_SCREEN=1920x1080x24 "$xvfb" "$tool" --size 1200x800 "$@"; }
# A field of tile N's dump line.
tile() { awk -v n="$2" -v key="$3" '$1 == "shape-tile" && $2 == n { for (i = 3; i < NF; ++i) if ($i == key) { print $(i + 1); exit } }' "$1"; }
# Tile N's place: x y w h in the editor.
place() { awk -v n="$2" '$1 == "shape-tile" && $2 == n { print $3, $4, $5, $6; exit }' "$1"; }

printf 'wait 300\ndump elements.txt\n' > elements.script
host --script elements.script --log elements.log || fail "the first session failed"
lfo=$(awk '$1 == "element" && $4 == 10 && $14 == "id" && /LFO/ { print $15, $16; exit }' elements.txt)
[ -n "$lfo" ] || fail "no LFO display in the element dump"
read -r lv sg <<< "$lfo"

cat > open.script <<SCRIPT
wait 300
post engine 1002 a=0 b=$lv c=0 d=$sg v2=1
wait 600
screenshot tiles.png
dump open.txt
SCRIPT
host --script open.script --log open.log || fail "the opening session failed"
tiles=$(awk '$1 == "shape-strip" { print $7 }' open.txt)
[ "$tiles" -ge 2 ] || { grep "^shape-" open.txt >&2; fail "fewer than two tiles"; }
[ "$(grep -c '^shape-tile ' open.txt)" = "$tiles" ] || fail "a tile per shape"
current=$(awk '$1 == "shape-tile" && / current 1 / { print $2 }' open.txt)
[ "$(echo "$current" | wc -w)" = 1 ] || fail "exactly one current tile, not '$current'"
for ((i = 0; i < tiles; ++i)); do
  [ "$(tile open.txt $i visible)" = 1 ] || fail "tile $i is not on screen"
  [ "$(tile open.txt $i segments)" -ge 1 ] || fail "tile $i has no curve"
  read -r x y w h <<< "$(place open.txt $i)"
  [ "$(tile open.txt $i columns)" = $((w - 8)) ] || fail "tile $i: $((w - 8)) columns for width $w"
  [ "$(tile open.txt $i rate)" = 0 ] || fail "tile $i shows its speed label before the setting"
done

# The rate child's places inside tile 0, as the tile lays it out.
read -r x y w h <<< "$(place open.txt 0)"
read -r rx ry rw rh <<< "$(python3 -c "
w, h = $w, $h
r = lambda v: int(v + 0.5)
rw = r(0.8 * w)
print(r(0.1 * w), r(0.4 * h), rw, min(r(0.25 * w), r(0.49999997 * h)))")"
right_x=$((x + rx + rw - rw * 93 / 1000))
label_x=$((x + rx + rw / 2))
mid_y=$((y + ry + rh / 2))
close_x=$((x + (73 * w + 50) / 100 + (16 * w + 50) / 200))
close_y=$((y + (12 * h + 50) / 100 + (16 * w + 50) / 200))
cat > drive.script <<SCRIPT
wait 300
post engine 1002 a=0 b=$lv c=0 d=$sg v2=1
wait 600
shape-speeds 1
wait 200
move $((x + w / 2)) $((y + h / 4))
wait 200
dump hover.txt
click $right_x $mid_y
wait 300
dump arrow.txt
pixel $((label_x + rw / 4)) $((mid_y - rh / 4))
screenshot arrow.png
doubleclick $label_x $mid_y
wait 450
key 7
key return
wait 300
dump typed.txt
screenshot typed.png
click $close_x $close_y
wait 300
dump closed.txt
SCRIPT
host --script drive.script --log drive.log || fail "the driving session failed"
[ "$(tile hover.txt 0 close)" = 1 ] || fail "no close button on the hovered tile"
[ "$(tile hover.txt 1 close)" = 0 ] || fail "a close button on a tile not hovered"
[ "$(tile arrow.txt 0 rate-speed)" = 2 ] || fail "the right arrow did not step the speed to 2"
[ "$(tile arrow.txt 0 speed)" = 2 ] || fail "the tile did not take the label's speed"
# The label's yellow over the curve or the background.
python3 -c "
import sys
c = [l.split()[3] for l in open('drive.log') if l.startswith('pixel ')][0]
r, g, b = (int(c[i:i + 2], 16) for i in (2, 4, 6))
sys.exit(0 if r > 150 and g > 150 and b < 100 else 1)" || { grep "^pixel" drive.log >&2; fail "the speed label is not yellow at speed 2"; }
[ "$(tile typed.txt 0 speed)" = 7 ] || fail "typing 7 into the label did not give speed 7"
[ "$(tile typed.txt 0 delete)" = 0 ] || fail "a delete request before the close"
# The panel takes the request and the engine deletes the shape: one tile fewer, no flag left.
[ "$(awk '$1 == "shape-strip" { print $7 }' closed.txt)" = $((tiles - 1)) ] || { grep "^shape-" closed.txt >&2; fail "the close button did not delete the shape"; }
[ "$(tile closed.txt 0 delete)" = 0 ] || fail "a delete request was left behind"
echo "shape preview tiles: $tiles tiles, current $current, speed 2 by arrow, 7 typed, shape closed"

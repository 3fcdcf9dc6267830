#!/usr/bin/env bash
# The curve view's pointer tools as a user drives them in tessmar-editor-host at 1200 x 481, on the
# default structure's first LFO: clicks on the drawn curve line add points, which the engine's shape
# holds when the editor is closed and the shape editor opened again; a rubber band selects the point
# it encloses (its ring drawn); right clicks switch the tool panel between the block tool and the
# point editor.
#   curve_mouse_test.sh EDITOR_HOST XVFB_TEST
# shellcheck source=host_test_setup.sh
. "$(dirname "$0")/host_test_setup.sh"
# shellcheck source=lfo_display.sh
. "$here/lfo_display.sh"

host() { XVFB_SCREEN=1920x1080x24 "$xvfb" "$tool" --size 1200x481 "$@"; }
segments() { grep -c '^curve-segment ' "$1"; }
field() { awk -v k="$2" -v key="$3" '$1 == k { for (i = 1; i < NF; ++i) if ($i == key) { print $(i + 1); exit } }' "$1"; }
button_state() { awk -v k="$2" '$1 == "shape-button" && $2 == k { for (i = 1; i < NF; ++i) if ($i == "state") print $(i + 1) }' "$1"; }

first_lfo_display
open_editor="post engine 1002 a=0 b=$lv c=0 d=$sg v2=1"

cat > open.script <<SCRIPT
wait 300
$open_editor
wait 600
audio pause
wait 300
screenshot open.png
dump open.txt
SCRIPT
host --script open.script --log open.log || fail "the opening session failed"
read -r cx cy cw ch <<< "$(awk '$1 == "shape-curve" { print $2, $3, $4, $5; exit }' open.txt)"
[ -n "$cx" ] || fail "no curve view in the dump"
before=$(segments open.txt)
# Two columns of the curve line, away from its points: the rows where the drawn line crosses them.
x1=$((cx + cw * 40 / 100))
x2=$((cx + cw * 88 / 100))
y1=$(python3 "$here/curve_line_row.py" open.png "$x1" "$cy" $((cy + ch)))
y2=$(python3 "$here/curve_line_row.py" open.png "$x2" "$cy" $((cy + ch)))
[ -n "$y1" ] && [ -n "$y2" ] || fail "no curve line found in columns $x1 and $x2"

# Clicks on the line, then the editor closed and the shape editor opened again on the same LFO.
cat > add.script <<SCRIPT
wait 300
$open_editor
wait 600
audio pause
click $x1 $y1
wait 200
click $x2 $y2
wait 300
screenshot added.png
dump added.txt
audio resume
reopen
wait 300
$open_editor
wait 600
dump reopened.txt
SCRIPT
host --script add.script --log add.log || fail "the adding session failed"
[ "$(segments added.txt)" = $((before + 2)) ] || fail "two clicks on the line added $(( $(segments added.txt) - before )) points"
[ "$(segments reopened.txt)" = $((before + 2)) ] ||
    fail "the reopened editor shows $(segments reopened.txt) segments, not the $((before + 2)) edited"
diff <(grep '^curve-segment ' added.txt | cut -d' ' -f1-8) <(grep '^curve-segment ' reopened.txt | cut -d' ' -f1-8) >&2 ||
    fail "the engine's shape differs from the edited one"
# Each added point lies where its click was.
for click in "$x1 $y1" "$x2 $y2"; do
    read -r px py <<< "$click"
    awk -v px="$px" -v py="$py" -v cw="$cw" -v ch="$ch" '
        $1 == "curve-segment" {
            w = 0.946 * cw; h = w - cw + ch
            x = (px - (cw - w) / 2) / w; v = 1 - (py - (ch - h) / 2) / h
            if ((x - $3) ^ 2 < 0.0001 && (v - $4) ^ 2 < 0.0004) found = 1
        }
        END { exit !found }' reopened.txt || fail "no point near the click at $px $py"
done

# A rubber band from empty space around the lowest point selects it alone (its ring drawn); drawn
# after the press it leaves the shape as it was. The picture follows a long step of the hand clock,
# so the ring's fade-in has ended however few ticks the real clock gave it.
px_of() { awk -v x="$1" -v cx="$cx" -v cw="$cw" 'BEGIN { printf "%d", cx + cw * ((x - 0.5) * 0.946 + 0.5) }'; }
py_of() { awk -v v="$1" -v cy="$cy" -v cw="$cw" -v ch="$ch" 'BEGIN { h = 0.946 * cw - cw + ch; printf "%d", cy + ch * ((0.5 - v) * h / ch + 0.5) }'; }
lowest=$(awk '$1 == "curve-segment" && $4 == 0 && $3 > 0 { print $2; exit }' open.txt)
[ -n "$lowest" ] || fail "the default shape has no point at the bottom"
cat > band.script <<SCRIPT
wait 300
$open_editor
wait 600
audio pause
drag $(px_of 0.62) $(py_of 0.25) $(px_of 0.88) $(py_of -0.03) 12
wait 300
clock manual
advance 1000
screenshot band.png
dump band.txt
SCRIPT
host --script band.script --log band.log || fail "the rubber band session failed"
selected=$(awk '$1 == "curve-segment" && ($10 || $11 || $12) { print $2 ":" $10 $11 $12 }' band.txt | xargs)
[ "$selected" = "$lowest:100" ] || fail "the rubber band selected '$selected', not point $lowest alone"
diff <(grep '^curve-segment ' open.txt | cut -d' ' -f1-8) <(grep '^curve-segment ' band.txt | cut -d' ' -f1-8) >&2 ||
    fail "the rubber band changed the shape"
# The selected point's ring: pixels around it differ from the unselected look.
read -r rx ry <<< "$(awk -v k="$lowest" '$1 == "curve-segment" && $2 == k { print $3, $4 }' band.txt)"
ring="$(( $(px_of "$rx") - 12 )),$(( $(py_of "$ry") - 12 )),24,24"
all=$(python3 "$here/png_diff.py" open.png band.png --tolerance=24)
outside=$(python3 "$here/png_diff.py" open.png band.png "$ring" --tolerance=24)
[ $((all - outside)) -gt 20 ] || fail "no ring drawn around the selected point ($ring)"

# Right clicks switch the tool panel: block tool, then the point editor again.
cat > right.script <<SCRIPT
wait 300
$open_editor
wait 600
audio pause
click $((cx + cw / 2)) $((cy + 10)) right
wait 300
screenshot right_block.png
dump right_block.txt
click $((cx + cw / 2)) $((cy + 10)) right
wait 300
screenshot right_point.png
dump right_point.txt
SCRIPT
host --script right.script --log right.log || fail "the right-click session failed"
[ "$(field right_block.txt shape-curve tool)" = 5 ] || fail "a right click did not choose the block tool"
[ "$(button_state right_block.txt 5)" = 1 ] || fail "the block tool button is not pressed after a right click"
[ "$(field right_point.txt shape-curve tool)" = 0 ] || fail "a second right click did not return to the point editor"
[ "$(button_state right_point.txt 0)" = 1 ] || fail "the point editor button is not pressed after the second right click"
[ "$(segments right_point.txt)" = "$before" ] || fail "right clicks changed the shape"
# The two buttons' pressed looks change places in the pictures of the tool panel.
read -r px py <<< "$(awk '$1 == "shape-panel" { print $2, $3; exit }' right_block.txt)"
for k in 0 5; do
    rect=$(awk -v k="$k" -v px="$px" -v py="$py" '$1 == "shape-button" && $2 == k { print px + $3 "," py + $4 "," $5 "," $6; exit }' right_block.txt)
    all=$(python3 "$here/png_diff.py" right_block.png right_point.png --tolerance=8)
    outside=$(python3 "$here/png_diff.py" right_block.png right_point.png "$rect" --tolerance=8)
    [ $((all - outside)) -gt 200 ] || fail "button $k ($rect) looks the same after both right clicks"
done
echo "curve mouse: ok"

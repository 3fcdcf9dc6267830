#!/usr/bin/env bash
# The shape editor's tool buttons clicked as a user does in tessmar-editor-host at 1200 x 800, on the
# default structure's first LFO: FLIP VERTICAL changes the drawn curve, UNDO draws it as opened,
# REDO flipped again; the block editor button selects the block tool in the curve view.
#   shape_commands_test.sh EDITOR_HOST XVFB_TEST
# shellcheck source=host_test_setup.sh
. "$(dirname "$0")/host_test_setup.sh"
# shellcheck source=lfo_display.sh
. "$here/lfo_display.sh"

host() { XVFB_SCREEN=1920x1080x24 "$xvfb" "$tool" --size 1200x800 "$@"; }
history() { awk '$1 == "curve-edit" { for (i = 1; i < NF; ++i) if ($i == "undo") { print $(i + 1), $(i + 2); exit } }' "$1"; }
differ() { python3 "$here/png_diff.py" "$1" "$2" "$panel" --tolerance=2; }

first_lfo_display

cat > open.script <<SCRIPT
wait 300
post engine 1002 a=0 b=$lv c=0 d=$sg v2=1
wait 600
dump open.txt
SCRIPT
host --script open.script --log open.log || fail "the opening session failed"
read -r px py <<< "$(awk '$1 == "shape-panel" { print $2, $3; exit }' open.txt)"
[ -n "$px" ] || fail "no tool panel in the dump"
# The middle of button k in the window.
button() { awk -v k="$1" -v px="$px" -v py="$py" '$1 == "shape-button" && $2 == k { print px + $3 + int($5 / 2), py + $4 + int($6 / 2); exit }' open.txt; }

# The pointer leaves each button for a spot without one, and the hand clock moves on a second, so
# the button's caption over the curve has faded in each picture; the tick after it takes away the
# playhead, which stands still with the audio paused. The first picture waits for the stopped
# engine's last playhead to arrive and be painted away on the hand clock alone: on a loaded machine
# no real-time tick between the steps does it.
cat > click.script <<SCRIPT
pointer 1600 1000
wait 300
post engine 1002 a=0 b=$lv c=0 d=$sg v2=1
wait 600
$(stopped_on_hand_clock)
wait 100
screenshot open.png
click $(button 23)
move $((px + 5)) 395
wait 400
advance 1000
wait 100
advance 5
wait 100
screenshot flipped.png
dump flipped.txt
click $(button 29)
move $((px + 5)) 395
wait 400
advance 1000
wait 100
advance 5
wait 100
screenshot undone.png
dump undone.txt
click $(button 30)
move $((px + 5)) 395
wait 400
advance 1000
wait 100
advance 5
wait 100
screenshot redone.png
dump redone.txt
click $(button 5)
wait 400
screenshot block.png
dump block.txt
SCRIPT
host --script click.script --log click.log || fail "the clicking session failed"

read -r cx cy cw ch <<< "$(awk '$1 == "shape-curve" { print $2, $3, $4, $5; exit }' flipped.txt)"
# Left out with the tool panel: the view's right margin, whose level bar follows the engine's level.
margin=$((cx + cw * 973 / 1000))
panel="$margin,0,$((1200 - margin)),800"
[ "$(history flipped.txt)" = "1 0" ] || fail "history after FLIP VERTICAL: $(history flipped.txt)"
[ "$(history undone.txt)" = "0 1" ] || fail "history after UNDO: $(history undone.txt)"
[ "$(history redone.txt)" = "1 0" ] || fail "history after REDO: $(history redone.txt)"
[ "$(differ open.png flipped.png)" -gt 10000 ] || fail "the FLIP VERTICAL button did not change the drawn curve"
[ "$(differ open.png undone.png)" = 0 ] || fail "the UNDO button does not draw the curve as opened"
[ "$(differ flipped.png redone.png)" = 0 ] || fail "the REDO button does not draw the flipped curve"
[ "$(awk '$1 == "shape-curve" { for (i = 1; i < NF; ++i) if ($i == "tool") print $(i + 1) }' block.txt)" = 5 ] ||
    fail "the block editor button did not select the block tool"
[ "$(awk '$1 == "shape-button" && $2 == 5 { for (i = 1; i < NF; ++i) if ($i == "state") print $(i + 1) }' block.txt)" = 1 ] ||
    fail "the block editor button is not pressed"
echo "shape commands: ok"

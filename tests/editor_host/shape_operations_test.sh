#!/usr/bin/env bash
# Shape operations and their undo in tessmar-editor-host at 1200 x 800, on the default structure's
# first LFO: FLIP VERTICAL changes the drawn curve and leaves one undo entry, UNDO draws the curve as
# it was opened, REDO the flipped one again, and a MIRROR after it is a second undo step with the
# redo list emptied.
#   shape_operations_test.sh EDITOR_HOST XVFB_TEST
# shellcheck source=host_test_setup.sh
. "$(dirname "$0")/host_test_setup.sh"
# shellcheck source=lfo_display.sh
. "$here/lfo_display.sh"

host() { XVFB_SCREEN=1920x1080x24 "$xvfb" "$tool" --size 1200x800 "$@"; }
history() { awk '$1 == "curve-edit" { for (i = 1; i < NF; ++i) if ($i == "undo") { print $(i + 1), $(i + 2); exit } }' "$1"; }
# Pixels that differ in the curve view (the tool panel right of it, with its own animations, is left
# out).
differ() { python3 "$here/png_diff.py" "$1" "$2" "$panel" --tolerance=2; }

first_lfo_display

# The pictures are taken on the hand clock with the audio stopped, so they differ only where the
# curve does, however few ticks the real clock gave the session. Each operation's advance then ends
# the fades it started.

cat > ops.script <<SCRIPT
wait 300
post engine 1002 a=0 b=$lv c=0 d=$sg v2=1
wait 500
$(stopped_on_hand_clock)
screenshot open.png
dump open.txt
shape-op 7
advance 3000
screenshot flipped.png
dump flipped.txt
shape-op undo
advance 3000
screenshot undone.png
dump undone.txt
shape-op redo
advance 3000
screenshot redone.png
shape-op 5
advance 3000
dump mirrored.txt
shape-op redo
SCRIPT
host --script ops.script --log ops.log || fail "the operations session failed"

read -r cx cy cw ch <<< "$(awk '$1 == "shape-curve" { print $2, $3, $4, $5; exit }' open.txt)"
[ -n "$cw" ] || fail "no curve view in the dump"
# Left out with the tool panel: the view's right margin, whose level bar follows the engine's level.
margin=$((cx + cw * 973 / 1000))
panel="$margin,0,$((1200 - margin)),800"

[ "$(history open.txt)" = "0 0" ] || fail "history at opening: $(history open.txt)"
[ "$(history flipped.txt)" = "1 0" ] || fail "history after FLIP VERTICAL: $(history flipped.txt)"
[ "$(history undone.txt)" = "0 1" ] || fail "history after UNDO: $(history undone.txt)"
[ "$(history mirrored.txt)" = "2 0" ] || fail "history after MIRROR: $(history mirrored.txt)"
grep -q "shape-op redo nothing" ops.log || fail "a REDO after a new edit found something to redo"

[ "$(differ open.png flipped.png)" -gt 10000 ] || fail "FLIP VERTICAL did not change the drawn curve"
[ "$(differ open.png undone.png)" = 0 ] || fail "UNDO does not draw the curve as opened"
[ "$(differ flipped.png redone.png)" = 0 ] || fail "REDO does not draw the flipped curve"
echo "shape operations: ok"

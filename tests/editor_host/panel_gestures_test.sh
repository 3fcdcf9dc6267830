#!/usr/bin/env bash
# Pointer gestures on the panel in tessmar-editor-host, on the gesture test's element list: hovering
# a knob with help shows it in the bar's help line, dragging the knob 172 px up takes its host
# parameter from 0 to 0.9976 in one begin/end gesture with one undo and one release post, and a click
# on the curve display asks the engine to open its shape editor.
#   panel_gestures_test.sh EDITOR_HOST XVFB_TEST
# shellcheck source=host_test_setup.sh
. "$(dirname "$0")/host_test_setup.sh"

cat > fixture.script <<'SCRIPT'
wait 300
panel-fixture
command 5093 preset_bar
wait 200
dump fixture.txt
SCRIPT
"$xvfb" "$tool" --script fixture.script --log fixture.log --size 1000x600 || fail "the fixture session failed"
# The panel's place and the plain knob's (element 4) and the curve display's (element 0) rectangles.
read -r px py pw ph < <(awk '$1 == "panel" { print $2, $3, $4, $5; exit }' fixture.txt)
read -r kx ky kw kh param < <(awk '$1 == "element" && $2 == 4 { print $6, $7, $8, $9, $13; exit }' fixture.txt)
read -r dx dy dw dh < <(awk '$1 == "element" && $2 == 0 { print $6, $7, $8, $9; exit }' fixture.txt)
[ -n "${param:-}" ] && [ "$param" -ge 0 ] || fail "the fixture's knob has no host parameter"
at() { awk -v o="$1" -v s="$2" -v f="$3" -v w="$4" 'BEGIN { printf "%d", o + s * (f + w / 2) }'; }
knob_x=$(at "$px" "$pw" "$kx" "$kw")
knob_y=$(at "$py" "$ph" "$ky" "$kh")
curve_x=$(at "$px" "$pw" "$dx" 0)
curve_x=$((curve_x + 100))
curve_y=$(at "$py" "$ph" "$dy" "$dh")

cat > gestures.script <<SCRIPT
wait 300
panel-fixture
command 5093 preset_bar
wait 200
move $knob_x $knob_y
wait 100
dump hover.txt
screenshot hover.png
drag $knob_x $knob_y $knob_x $((knob_y - 172)) 10
wait 100
dump drag.txt
click $curve_x $curve_y
wait 100
SCRIPT
"$xvfb" "$tool" --script gestures.script --log gestures.log --size 1000x600 ||
  { grep -v "^ring" gestures.log >&2; fail "the gesture session failed"; }
grep -q '^bar-help "Gain help\." ' hover.txt || { grep "^bar-help" hover.txt >&2; fail "no help for the hovered knob"; }
[ -s hover.png ] || fail "no screenshot"
value=$(awk -v p="$param" '$1 == "host-param" && $2 == p { print $3 }' drag.txt)
awk -v v="$value" 'BEGIN { exit !(v > 0.9966 && v < 0.9986) }' || fail "the knob's parameter reads $value after 172 px"
[ "$(grep -c "^param gesture index=$param begin" gestures.log)" = 1 ] || { grep gesture gestures.log >&2; fail "not one begin"; }
[ "$(grep -c "^param gesture index=$param end" gestures.log)" = 1 ] || { grep gesture gestures.log >&2; fail "not one end"; }
[ "$(grep -c "^param gesture" gestures.log)" = 2 ] || { grep gesture gestures.log >&2; fail "gestures on other parameters"; }
[ "$(grep -c "^ring editor->engine code=1061 .* e=4 " gestures.log)" = 1 ] || fail "not one release post for the knob"
grep -q "^ring editor->engine code=1002 .* b=2 c=0 d=100 .* v2=1 " gestures.log ||
  { grep "code=1002" gestures.log >&2; fail "the display click asked for no shape editor"; }
echo "knob on parameter $param at $value after 172 px in one gesture; help and shape-editor request seen"

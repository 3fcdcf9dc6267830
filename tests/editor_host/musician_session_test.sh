#!/usr/bin/env bash
# A musician's session in tessmar-editor-host at 1200 x 800, from INIT with the audio running (the
# host's quiet 220 Hz tone):
#  1. what moves shows where it moves: TESS IN draws the input trace in the VISUALIZER (its dB grid
#     holds both trace slots, not the main LFO's display); with TESS LEVEL, PAN and MIDI on, the
#     LEVEL, PAN, MIDI and CHAOS displays draw their meter bars and change between screenshots 0.5 s
#     apart, while with the modules off the first three stay still and empty; a click on DISPLAY's
#     last cell lights it and selects the visualiser's fourth mode;
#  2. the preset bar names what the engine plays: save "A", choose it in the User submenu, save "B"
#     (the submenu then ticks B alone), choose A again and delete it with Shift on "+": the bar names
#     "* A *", the menu opened then keeps that name, "+" offers "A", and a reopened editor names it.
# The screenshots are kept in OUT_DIR to be looked at.
#   musician_session_test.sh EDITOR_HOST XVFB_TEST OUT_DIR
# shellcheck source=host_test_setup.sh
. "$(dirname "$0")/host_test_setup.sh"
out=$3
mkdir -p "$out"
rm -f "$out"/*.png

host() { XVFB_SCREEN=1920x1080x24 "$xvfb" "$tool" --size 1200x800 "$@"; }

# Pixel statistics of screenshots inside a rectangle X Y W H (editor pixels):
#   stats differ A B X Y W H      pixels that differ between A and B
#   stats meter A X Y W H         pixels of the displays' green meter bars
#   stats trace A X Y W H         bluish pixels (the input trace over the grey dB grid)
#   stats lit A X Y W H           pixels of a lit button's light blue
stats() {
  python3 - "$here" "$@" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from png_diff import rows
kind, files = sys.argv[2], sys.argv[3:]
n = 2 if kind == 'differ' else 1
x, y, w, h = (int(v) for v in files[n:n + 4])
images = [rows(f) for f in files[:n]]
_, ch, A = images[0]
B = images[1][2] if n == 2 else None
tests = {
    'meter': lambda r, g, b: g > 120 and g > r + 40 and g > b + 40,
    'trace': lambda r, g, b: b > 45 and b > r + 25,
    'lit': lambda r, g, b: b > 180 and g > 130 and r < 140,
}
count = 0
for row in range(y, y + h):
    for col in range(x, x + w):
        p = A[row][col * ch:col * ch + 3]
        count += (p != B[row][col * ch:col * ch + 3]) if B is not None else tests[kind](*p)
print(count)
PY
}
# The rectangle of the panel element whose label starts with $2, inset by 2 pixels, as X Y W H.
area() {
  awk -v label="\"$2" '$1 == "panel" { px = $2; py = $3; pw = $4; ph = $5 }
    $1 == "element" && index($0, "label " label) {
      printf "%d %d %d %d\n", px + $6 * pw + 2, py + $7 * ph + 2, $8 * pw - 4, $9 * ph - 4; exit }' "$1"
}
index_of() { awk -v label="\"$2" '$1 == "element" && index($0, "label " label) { print $2; exit }' "$1"; }
# A point of the element whose label starts with $2 at fractions $3 $4 of its rectangle.
point() {
  awk -v label="\"$2" -v fx="$3" -v fy="$4" '$1 == "panel" { px = $2; py = $3; pw = $4; ph = $5 }
    $1 == "element" && index($0, "label " label) { printf "%d %d\n", px + pw * ($6 + $8 * fx), py + ph * ($7 + $9 * fy); exit }' "$1"
}

# ---- 1. the displays ----------------------------------------------------------------------------------
printf 'wait 800\ndump layout.txt\n' > layout.script
host --script layout.script --log layout.log || fail "the first session failed"
read -r px py pw ph < <(awk '$1 == "panel" { print $2, $3, $4, $5; exit }' layout.txt)
[ -n "${ph:-}" ] || fail "no panel in the dump"
for label in "TESS;IN" "TESS;LEVEL" "TESS;PAN" "TESS;MIDI" "DISPLAY:" "LEVEL:" "PAN:" "MIDI:" "CHAOS:" "VISUALIZER:"; do
  [ -n "$(index_of layout.txt "$label")" ] || fail "no element labelled $label"
done
visualizer=$(index_of layout.txt "VISUALIZER:")
grep -q "^panel-visualiser in $(index_of layout.txt "TESS;IN") $(index_of layout.txt "TESS;OUT") out $visualizer $visualizer " layout.txt ||
  { grep "^panel-visualiser" layout.txt >&2; fail "the VISUALIZER ($visualizer) does not hold both trace slots"; }

{
  echo "wait 1500"
  echo "screenshot off1.png"
  echo "wait 500"
  echo "screenshot off2.png"
  echo "click $(point layout.txt "TESS;IN" 0.5 0.5)"
  echo "wait 1500"
  echo "screenshot in1.png"
  echo "wait 500"
  echo "screenshot in2.png"
  for module in "TESS;LEVEL" "TESS;PAN" "TESS;MIDI"; do
    echo "click $(point layout.txt "$module" 0.5 0.5)"
    echo "wait 300"
  done
  echo "wait 1500"
  echo "screenshot on1.png"
  echo "dump on1.txt"
  echo "wait 500"
  echo "screenshot on2.png"
  echo "dump on2.txt"
  echo "wait 500"
  echo "screenshot on3.png"
  echo "dump on3.txt"
  # The fourth of DISPLAY's four cells.
  echo "click $(point layout.txt "DISPLAY:" 0.875 0.5)"
  echo "wait 1000"
  echo "screenshot display_se.png"
  echo "dump display_se.txt"
} > displays.script
host --script displays.script --log displays.log || { grep -v "^ring" displays.log >&2; fail "the displays session failed"; }
cp off1.png in2.png on1.png on2.png display_se.png "$out/"

# Modules off: their displays are still and hold no meter bar.
for display in LEVEL: PAN: MIDI:; do
  read -r x y w h < <(area layout.txt "$display")
  still=$(stats differ off1.png off2.png "$x" "$y" "$w" "$h")
  bar=$(stats meter off2.png "$x" "$y" "$w" "$h")
  [ "$still" -eq 0 ] && [ "$bar" -eq 0 ] || fail "$display moves ($still pixels) or shows a bar ($bar) with its module off"
done

# TESS IN: the trace in the VISUALIZER, moving.
read -r x y w h < <(area layout.txt "VISUALIZER:")
before=$(stats trace off2.png "$x" "$y" "$w" "$h")
trace=$(stats trace in2.png "$x" "$y" "$w" "$h")
moved=$(stats differ in1.png in2.png "$x" "$y" "$w" "$h")
echo "VISUALIZER: trace pixels $before -> $trace, $moved pixels changed in 0.5 s"
[ "$trace" -gt 150 ] && [ "$trace" -gt $((5 * before + 50)) ] || fail "no input trace in the VISUALIZER ($before -> $trace)"
[ "$moved" -gt 50 ] || fail "the VISUALIZER's trace did not move in 0.5 s ($moved pixels)"

# Modules on: each display draws its bar and changes within 0.5 s.
for display in LEVEL: PAN: MIDI: CHAOS:; do
  read -r x y w h < <(area layout.txt "$display")
  a=$(stats differ on1.png on2.png "$x" "$y" "$w" "$h")
  b=$(stats differ on2.png on3.png "$x" "$y" "$w" "$h")
  bar=$(( $(stats meter on1.png "$x" "$y" "$w" "$h") + $(stats meter on2.png "$x" "$y" "$w" "$h") ))
  echo "$display $a and $b pixels changed in 0.5 s, bar pixels $bar"
  [ "$bar" -gt 30 ] || fail "$display shows no meter bar while its module runs ($bar pixels)"
  [ "$a" -gt 20 ] || [ "$b" -gt 20 ] || { grep -h "^element-values" on1.txt on2.txt on3.txt >&2; fail "$display did not change in 0.5 s while its module runs ($a, $b pixels)"; }
done

# DISPLAY's last cell: lit, the visualiser in its fourth mode, the host parameter at its end.
grep -q "^panel-visualiser .* mode 3 " display_se.txt || { grep "^panel-visualiser" display_se.txt >&2; fail "the click selected no fourth mode"; }
param=$(awk '$1 == "element" && index($0, "label \"DISPLAY:") { print $13; exit }' display_se.txt)
grep -q "^host-param $param 1.0" display_se.txt || fail "DISPLAY's host parameter $param is not at its last choice"
read -r x y w h < <(area layout.txt "DISPLAY:")
cell=$((w / 4))
last=$(stats lit display_se.png $((x + 3 * cell)) "$y" "$cell" "$h")
first=$(stats lit display_se.png "$x" "$y" "$cell" "$h")
[ "$last" -gt $((cell * h / 4)) ] && [ "$first" -lt 10 ] || fail "DISPLAY's last cell is not the lit one ($first / $last lit pixels)"

# ---- 2. the preset bar's name ---------------------------------------------------------------------------
read -r sx sy < <(awk '$1 == "component" && $2 == "editor/frame/preset_bar/save_tile" { print int($3 + $5 / 2), int($4 + $6 / 2); exit }' layout.txt)
read -r nx ny < <(awk '$1 == "component" && $2 == "editor/frame/preset_bar/preset_selector" { print int($3 + 0.7 * $5), int($4 + $6 / 2); exit }' layout.txt)
[ -n "${sx:-}" ] && [ -n "${nx:-}" ] || fail "no save tile or preset selector in the dump"
save_as() { printf 'click %d %d\nwait 300\nkey %s\nkey return\nwait 1500\n' "$sx" "$sy" "$1"; }
from_user_menu() { printf 'click %d %d\nwait 500\nmenu User\nwait 300\nmenu %s\nwait 1500\n' "$nx" "$ny" "$1"; }
{
  echo "wait 1500"
  save_as A
  from_user_menu A
  save_as B
  echo "click $nx $ny"
  echo "wait 500"
  echo "menu User"
  echo "wait 300"
  echo "dump user_menu.txt"
  echo "screenshot user_menu.png screen"
  echo "menu A"
  echo "wait 1500"
  echo "dump loaded_a.txt"
  echo "click $sx $sy left shift"
  echo "wait 500"
  echo "screenshot delete_box.png screen"
  echo "answer 1"
  echo "wait 1000"
  echo "dump deleted.txt"
  echo "screenshot deleted.png"
  echo "click $nx $ny"
  echo "wait 500"
  echo "dump menu_open.txt"
  echo "screenshot menu_open.png screen"
  echo "key escape"
  echo "wait 500"
  echo "click $sx $sy"
  echo "wait 300"
  echo "screenshot naming.png"
  echo "key escape"
  echo "wait 300"
  echo "reopen"
  echo "wait 1500"
  echo "dump reopened.txt"
  echo "screenshot reopened.png"
} > presets.script
host --script presets.script --log presets.log || { grep -v "^ring" presets.log >&2; fail "the preset session failed"; }
cp user_menu.png delete_box.png deleted.png menu_open.png naming.png reopened.png "$out/"

bar_state() { grep "^bar-state" "$1"; }
ticked=$(grep "^menu-ticked" user_menu.txt | cut -d' ' -f2- | tr '\n' ',')
[ "$ticked" = "User,B," ] || fail "after saving B the User submenu ticks: $ticked"
bar_state loaded_a.txt | grep -q '^bar-state preset "A" .* edited 0 ' || { bar_state loaded_a.txt >&2; fail "A is not shown after choosing it"; }
bar_state deleted.txt | grep -q '^bar-state preset "A" displayed "A" edited 1 selected -1 position -1 ' ||
  { bar_state deleted.txt >&2; fail "after the delete the bar does not name A, edited"; }
grep -q '^bar-item [0-9]* "A(' deleted.txt && fail "A is still listed"
grep -q '^ring editor->engine code=1034 .* e=1 ' presets.log || fail "the engine was not told that A is now edited"
bar_state menu_open.txt | grep -q '^bar-state preset "A" displayed "A" edited 1 ' ||
  { bar_state menu_open.txt >&2; fail "opening the menu changed the name"; }
grep -q "^menu-ticked All Presets" menu_open.txt || fail "the menu does not tick All Presets"
[ "$(grep -c "^menu-ticked" menu_open.txt)" -eq 1 ] || { grep "^menu-" menu_open.txt >&2; fail "the menu ticks an entry that does not play"; }
bar_state reopened.txt | grep -q '^bar-state preset "A" displayed "A" edited 1 ' ||
  { bar_state reopened.txt >&2; fail "a reopened editor does not name A, edited"; }
# The name on the bar: light text in the middle of the selector, the same before and after the menu.
read -r bx by bw bh < <(awk '$1 == "component" && $2 == "editor/frame/preset_bar/preset_selector" { print $3 + int($5 / 5), $4 + 2, $5 - int($5 / 5) - 2, $6 - 4; exit }' layout.txt)
[ "$(stats differ deleted.png reopened.png "$bx" "$by" "$bw" "$bh")" -eq 0 ] || fail "the reopened bar reads otherwise than after the delete"
echo "pictures in $out"

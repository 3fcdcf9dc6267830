#!/usr/bin/env bash
# A musician's session in tessmar-editor-host at 1200 x 800, from INIT with the host's quiet 220 Hz
# tone:
#  1. what moves shows where it moves: TESS IN draws the input trace in the VISUALIZER (its dB grid
#     holds both trace slots, not the main LFO's display); with TESS LEVEL, PAN and MIDI on, the
#     LEVEL, PAN, MIDI and CHAOS displays draw their meter bars where their fed values put them and
#     change between pictures 0.5 s of engine time apart, while with the modules off the first three
#     stay still and empty; a click on DISPLAY's last cell lights it and selects the visualiser's
#     fourth mode. The host's blocks are handed on the hand clock, so the engine time between two
#     pictures is exact however loaded the machine is, and the pictures are of the screen, so a
#     display the editor forgot to repaint shows. The chaos generator wanders at random and can stay
#     near the middle for seconds, where a bipolar bar is a pixel high: while it runs each bar is
#     checked against the value its display was fed; then the plug-in's test gauge, a known LFO in
#     the generator's place, moves every bar far enough to be seen;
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

# Pixel statistics of screenshots inside a rectangle X Y W H (editor pixels; the editor window sits
# at the screen's origin, so screen pictures read the same):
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

# The meter bars of displays over moments PREFIX1 .. PREFIXN (PREFIXk.png a picture, PREFIXk.txt the
# dump taken with it), each display given as LABEL=ELEMENT:
#   bars PREFIX N LABEL=ELEMENT...
# A display's fed value v puts the top of its bar (its end, for a bipolar one drawn from the middle)
# v of the display's height above its bottom. At every moment the green rows of the display must
# span what v says, to 2 pixels; between two moments whose bars should differ by 3 pixels or more the
# display must show it. Prints per display "LABEL TALLEST MOVED FED": its tallest bar (pixels), how
# many of the N - 1 steps moved the bar 3 pixels or more, and how many fed a new value. Fails on a
# bar out of place or a step whose move did not show.
bars() {
  python3 - "$here" "$@" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from png_diff import rows
prefix, count, displays = sys.argv[2], int(sys.argv[3]), [d.split('=') for d in sys.argv[4:]]

def green(p):
    r, g, b = p
    return g > 120 and g > r + 40 and g > b + 40

def fed(dump, element):
    panel = rect = value = None
    for line in open(dump):
        f = line.split()
        if f[0] == 'panel' and panel is None:
            panel = [float(v) for v in f[1:5]]
        elif f[0] == 'element' and f[1] == element:
            rect, bipolar = [float(v) for v in f[5:9]], ':ISBIPOLAR:' in line
        elif f[0] == 'element-values' and f[1] == element:
            value = float(f[4])
    px, py, pw, ph = panel
    return (px + rect[0] * pw, py + rect[1] * ph, rect[2] * pw, rect[3] * ph), bipolar, value

pictures = [rows('%s%d.png' % (prefix, k)) for k in range(1, count + 1)]
failed = False
for label, element in displays:
    moments = []
    for k in range(count):
        (x, y, w, h), bipolar, v = fed('%s%d.txt' % (prefix, k + 1), element)
        end = y + h - h * v
        top, bottom = (min(end, y + h / 2), max(end, y + h / 2)) if bipolar else (end, y + h)
        _, ch, image = pictures[k]
        cols = range(int(x), int(x + w))
        shown = [r for r in range(int(y), int(y + h)) if sum(green(image[r][c * ch:c * ch + 3]) for c in cols) >= 2]
        if shown:
            fits = abs(shown[0] - top) <= 2 and abs(shown[-1] + 1 - bottom) <= 2
        else:
            fits = bottom - top < 3
        if not fits:
            failed = True
            print('%s at moment %d: fed %.4f, its bar should span rows %.1f..%.1f, green rows %s' %
                  (label, k + 1, v, top, bottom, '%d..%d' % (shown[0], shown[-1] + 1) if shown else 'none'),
                  file=sys.stderr)
        moments.append((top, bottom, v, (int(x), int(y), int(w), int(h))))
    moved = new_values = 0
    for k in range(count - 1):
        (t0, b0, v0, (x, y, w, h)), (t1, b1, v1, _) = moments[k], moments[k + 1]
        new_values += v0 != v1
        if max(abs(t1 - t0), abs(b1 - b0)) < 3:
            continue
        moved += 1
        a, b = pictures[k][2], pictures[k + 1][2]
        ch = pictures[k][1]
        changed = sum(a[r][c * ch:c * ch + 3] != b[r][c * ch:c * ch + 3] for r in range(y, y + h) for c in range(x, x + w))
        if changed <= 20:
            failed = True
            print('%s fed %.4f then %.4f, yet only %d pixels changed from moment %d to %d' % (label, v0, v1, changed, k + 1, k + 2),
                  file=sys.stderr)
    print(label, round(max(b - t for t, b, _, _ in moments)), moved, new_values)
sys.exit(1 if failed else 0)
PY
}

# The rectangle of the panel element whose label starts with $2, inset by 2 pixels, as X Y W H.
area() {
  awk -v label="\"$2" '$1 == "panel" { px = $2; py = $3; pw = $4; ph = $5 }
    $1 == "element" && index($0, "label " label) {
      printf "%d %d %d %d\n", px + $6 * pw + 2, py + $7 * ph + 2, $8 * pw - 4, $9 * ph - 4; exit }' "$1"
}
index_of() { awk -v label="\"$2" '$1 == "element" && index($0, "label " label) { print $2; exit }' "$1"; }
host_param_of() { awk -v label="\"$2" '$1 == "element" && index($0, "label " label) { print $13; exit }' "$1"; }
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
for label in "TESS;IN" "TESS;LEVEL" "TESS;PAN" "TESS;MIDI" "TEST;GAUGE" "*RATE:NAME_GAUGE RATE" "DISPLAY:" "LEVEL:" "PAN:" "MIDI:" \
  "CHAOS:" "VISUALIZER:"; do
  [ -n "$(index_of layout.txt "$label")" ] || fail "no element labelled $label"
done
visualizer=$(index_of layout.txt "VISUALIZER:")
grep -q "^panel-visualiser in $(index_of layout.txt "TESS;IN") $(index_of layout.txt "TESS;OUT") out $visualizer $visualizer " layout.txt ||
  { grep "^panel-visualiser" layout.txt >&2; fail "the VISUALIZER ($visualizer) does not hold both trace slots"; }
displays=()
for display in LEVEL: PAN: MIDI: CHAOS:; do displays+=("$display=$(index_of layout.txt "$display")"); done
gauge_rate=$(host_param_of layout.txt "*RATE:NAME_GAUGE RATE")

# Every picture after the first "audio run" is of the screen, after the blocks of engine time that
# the runs before it handed; three moments 0.5 s apart with the chaos generator, three with the gauge.
{
  stopped_on_hand_clock
  echo "audio run 1500"
  echo "screenshot off1.png screen"
  echo "audio run 500"
  echo "screenshot off2.png screen"
  echo "click $(point layout.txt "TESS;IN" 0.5 0.5)"
  echo "audio run 1500"
  echo "screenshot in1.png screen"
  echo "audio run 500"
  echo "screenshot in2.png screen"
  for module in "TESS;LEVEL" "TESS;PAN" "TESS;MIDI"; do
    echo "click $(point layout.txt "$module" 0.5 0.5)"
    echo "audio run 300"
  done
  echo "audio run 1200"
  for k in 1 2 3; do
    echo "screenshot chaos$k.png screen"
    echo "dump chaos$k.txt"
    echo "audio run 500"
  done
  # The gauge at 1.5 bars, 3 s at the host's 120 bpm: of two steps of 0.5 s one at least moves
  # each bar well.
  echo "param $gauge_rate 0.2"
  echo "click $(point layout.txt "TEST;GAUGE" 0.5 0.5)"
  echo "audio run 1500"
  for k in 1 2 3; do
    echo "screenshot gauge$k.png screen"
    echo "dump gauge$k.txt"
    echo "audio run 500"
  done
  # The fourth of DISPLAY's four cells.
  echo "click $(point layout.txt "DISPLAY:" 0.875 0.5)"
  echo "audio run 1000"
  echo "screenshot display_se.png"
  echo "dump display_se.txt"
} > displays.script
host --script displays.script --log displays.log || { grep -v "^ring" displays.log >&2; fail "the displays session failed"; }
cp off1.png in2.png chaos1.png chaos2.png gauge1.png gauge2.png display_se.png "$out/"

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

# Modules on. With the chaos generator: every bar where its value puts it, and the values move.
report=$(bars chaos 3 "${displays[@]}") || fail "a display's bar does not show the value it was fed while the chaos runs"
while read -r display tallest steps fed; do
  echo "$display with the chaos: tallest bar $tallest pixels, $steps of 2 steps moved it, $fed fed a new value"
  [ "$fed" -ge 1 ] || fail "$display was fed no new value in 1 s while its module runs"
done <<< "$report"
# With the gauge: every bar tall at some moment and moved by a step of 0.5 s, on screen.
report=$(bars gauge 3 "${displays[@]}") || fail "a display's bar does not show the value the gauge fed it"
while read -r display tallest steps fed; do
  echo "$display with the gauge: tallest bar $tallest pixels, $steps of 2 steps moved it, $fed fed a new value"
  [ "$tallest" -ge 15 ] || fail "$display shows no meter bar while its module runs ($tallest pixels at most)"
  [ "$steps" -ge 1 ] || fail "$display did not change in 0.5 s while its module runs"
done <<< "$report"

# DISPLAY's last cell: lit, the visualiser in its fourth mode, the host parameter at its end.
grep -q "^panel-visualiser .* mode 3 " display_se.txt || { grep "^panel-visualiser" display_se.txt >&2; fail "the click selected no fourth mode"; }
param=$(host_param_of display_se.txt "DISPLAY:")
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

#!/usr/bin/env bash
# The panel's pointer modes in tessmar-editor-host, driven as a user would on the gesture test's
# element list: lock mode (a 17 px drag turns nothing, a click flips the knob's character in
# "userlock.txt", a right click opens the lock menu), the grid's cells, MIDI learn (arm, disarm,
# Shift; on the shipped structure a learned controller, then Alt and OK clearing every mapping), the
# morph and knob menus opened by right clicks, "Mouse Hide" (the pointer goes on past the screen's
# edge and comes home on release) and the tool's event-to-paint measurement.
# With TESSMAR_UPDATE_REFERENCE naming a folder, the editor's rows of the lock and morph menu
# screens are written there as panel_lock_menu.png and panel_morph_menu.png.
#   panel_gesture_modes_test.sh EDITOR_HOST XVFB_TEST
# shellcheck source=host_test_setup.sh
. "$(dirname "$0")/host_test_setup.sh"

# A screen the size of the editor's area, so that menus open where the pointer is and show whole.
host() { XVFB_SCREEN=1200x800x24 "$xvfb" "$tool" --size 1000x600 "$@"; }
locks="$HOME/.config/TORV Audio/TORV Tessmar/Preferences/userlock.txt"
field() { awk -v t="$2" -v k="$3" '$1 == t { for (i = 2; i < NF; ++i) if ($i == k) { print $(i + 1); exit } }' "$1"; }
param() { awk -v p="$2" '$1 == "host-param" && $2 == p { print $3 }' "$1"; }
# Pixels that differ between two screenshots inside x,y,w,h.
differ() {
  python3 - "$here" "$@" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from png_diff import rows
_, ch, a = rows(sys.argv[2])
_, _, b = rows(sys.argv[3])
x0, y0, w, h = (int(v) for v in sys.argv[4:8])
print(sum(1 for y in range(y0, y0 + h) for x in range(x0, x0 + w) if a[y][x * ch:x * ch + 3] != b[y][x * ch:x * ch + 3]))
PY
}

cat > fixture.script <<'SCRIPT'
wait 300
panel-fixture
wait 200
dump fixture.txt
SCRIPT
host --script fixture.script --log fixture.log || fail "the fixture session failed"
read -r px py pw ph < <(awk '$1 == "panel" { print $2, $3, $4, $5; exit }' fixture.txt)
read -r bar_w bar_h < <(awk '$1 == "bar" { print $4, $5; exit }' fixture.txt)
# The centre of element $1's rectangle (the knobs' discs are centred in theirs), as "X Y".
centre() {
  awk -v e="$1" -v px="$px" -v py="$py" -v pw="$pw" -v ph="$ph" \
    '$1 == "element" && $2 == e { printf "%d %d\n", px + pw * ($6 + $8 / 2), py + ph * ($7 + $9 / 2); exit }' fixture.txt
}
element_param() { awk -v e="$1" '$1 == "element" && $2 == e { print $13; exit }' fixture.txt; }
read -r kx ky < <(centre 4)     # the plain knob "Gain"
read -r mx my < <(centre 1)     # the morph display (MORPHMENUDST1)
read -r cx cy < <(centre 13)    # a knob on a choice parameter
gain=$(element_param 4)
choice=$(element_param 13)
grid=$(element_param 10)
lock_x=$((bar_w - 4 * bar_h + 5))
# Grid cell k of the 3 x 2 grid (element 10), in the order the renderer lays them out: the bottom
# row first, each row from the left.
cell() {
  awk -v k="$1" -v px="$px" -v py="$py" -v pw="$pw" -v ph="$ph" '$1 == "element" && $2 == 10 {
    col = k % 3; row = 1 - int(k / 3)
    printf "%d %d\n", px + pw * ($6 + $8 * (col + 0.5) / 3), py + ph * ($7 + $9 * (row + 0.5) / 2); exit }' fixture.txt
}

# 1. Lock mode (the bar's lock clicked twice: USER). Every element starts unlocked.
lock_user() { printf 'wait 300\npanel-fixture\nwait 100\nclick %d 5\nwait 100\nclick %d 5\nwait 200\n' "$lock_x" "$lock_x"; }
printf '%0256d' 0 > "$locks"
{
  lock_user
  cat <<SCRIPT
dump lock.txt
drag $kx $ky $kx $((ky - 17)) 10
wait 100
dump lockdrag.txt
screenshot before_menu.png screen
pointer $kx $ky
click $kx $ky right
wait 300
dump lockmenu.txt
screenshot lockmenu.png screen
key escape
wait 100
SCRIPT
} > lock.script
host --script lock.script --log lock.log || { grep -v "^ring" lock.log >&2; fail "the lock session failed"; }
[ "$(field lock.txt panel-state lock)" = 1 ] || { grep "^panel-state" lock.txt >&2; fail "two lock clicks did not give lock mode"; }
[ "$(param lockdrag.txt "$gain")" = "$(param lock.txt "$gain")" ] || fail "a 17 px drag in lock mode turned the knob"
! grep -q "^param gesture" lock.log || fail "a host gesture in lock mode"
[ "$(grep -c "^ring editor->engine code=1058 .* e=4 " lock.log)" -ge 1 ] || fail "the drag inside the dead zone posted no 1058"
# The release of a press that never left the dead zone is a lock click: only the knob's character flips.
expected=$(printf '%0256d' 0 | sed 's/^\(....\)0/\11/')
[ "$(cat "$locks")" = "$expected" ] || { cat "$locks" >&2; fail "userlock.txt after the lock-mode press is not element 4 alone locked"; }
grep -q "^menu-item Exit Lock Mode" lockmenu.txt || { grep "^menu-item\|^window" lockmenu.txt >&2; fail "a right click in lock mode opened no lock menu"; }
read -r wx wy ww wh < <(awk '$1 == "window" && $2 ~ /MenuWindow/ { print $3, $4, $5, $6; exit }' lockmenu.txt)
[ "$wx" -ge $((kx - 2)) ] && [ "$wx" -le $((kx + 2)) ] || fail "the lock menu is not at the pointer ($wx $wy)"
[ "$(differ before_menu.png lockmenu.png "$wx" "$wy" "$ww" "$wh")" -gt $((ww * wh / 4)) ] || fail "the lock menu is not on the screen"

{
  lock_user
  printf 'click %d %d\nwait 100\n' "$kx" "$ky"
} > unlock.script
host --script unlock.script --log unlock.log || fail "the unlock session failed"
[ "$(cat "$locks")" = "$(printf '%0256d' 0)" ] || { cat "$locks" >&2; fail "a click in lock mode did not unlock element 4 again"; }

# 2. Grid cells, MIDI learn, the menus, Mouse Hide and the event-to-paint measurement.
{
  echo "wait 300"
  echo "panel-fixture"
  echo "wait 200"
  for k in 0 1 2 3 4 5; do
    echo "click $(cell $k)"
    echo "wait 50"
    echo "dump cell$k.txt"
  done
  cat <<SCRIPT
command 5090
wait 200
click $kx $ky
wait 50
dump armed.txt
click $kx $ky
wait 50
dump disarmed.txt
click $kx $ky shift
wait 50
command 5089
wait 200
screenshot plain.png screen
pointer $mx $my
click $mx $my right
wait 300
dump morphmenu.txt
screenshot morphmenu.png screen
key escape
wait 200
post editor 573 e=19 f=0
wait 100
pointer $cx $cy
click $cx $cy right
wait 300
dump noknobmenu.txt
post editor 573 e=19 f=1
wait 100
click $cx $cy right
wait 300
dump knobmenu.txt
screenshot knobmenu.png screen
key escape
wait 200
hand-drag $kx $ky 0 -2000 40 shift
wait 100
dump bounded.txt
post editor 573 e=10 f=1
wait 100
hand-drag $kx $ky 0 -2000 40 shift
wait 100
dump unbounded.txt
latency $kx $ky $kx $((ky - 100)) 20
SCRIPT
} > modes.script
host --script modes.script --log modes.log || { grep -v "^ring" modes.log >&2; fail "the modes session failed"; }

for k in 0 1 2 3 4 5; do
  awk -v v="$(param "cell$k.txt" "$grid")" -v k="$k" 'BEGIN { d = v - k / 5; exit !(d < 1e-4 && d > -1e-4) }' ||
    fail "grid cell $k set $(param "cell$k.txt" "$grid"), not $k/5"
done
[ "$(grep -c "^ring editor->engine code=1077 " modes.log)" = 6 ] || fail "not one 1077 per grid cell"

# MIDI learn: the post names the knob's level, number and host parameter (C-3 fields).
learn() { grep "^ring editor->engine code=1021 " modes.log | sed -n "$1p"; }
for n in "1:f=0 g=1" "2:f=0 g=0" "3:f=1 g=0"; do
  learn "${n%%:*}" | grep -q "b=2 c=0 d=104 e=$gain ${n#*:} " || { grep "code=1021" modes.log >&2; fail "learn click ${n%%:*} is not ${n#*:}"; }
done
[ "$(grep -c "^ring editor->engine code=1021 " modes.log)" = 3 ] || fail "not three learn posts"
[ "$(field armed.txt panel-state learn)" = 1 ] || fail "MIDI learn was not on"

# Menus: the morph display's right click and, only with "R.Click Knob Menu", the choice knob's.
for item in "Insert This Morph" "Remove This Morph" "Start With This Morph"; do
  grep -q "^menu-item $item" morphmenu.txt || { grep "^menu-item" morphmenu.txt >&2; fail "no \"$item\" in the morph menu"; }
done
read -r wx wy ww wh < <(awk '$1 == "window" && $2 ~ /MenuWindow/ { print $3, $4, $5, $6; exit }' morphmenu.txt)
[ "$(differ plain.png morphmenu.png "$wx" "$wy" "$ww" "$wh")" -gt $((ww * wh / 4)) ] || fail "the morph menu is not on the screen"
! grep -q "MenuWindow" noknobmenu.txt || fail "a knob menu without the preference"
[ "$(grep -c "^menu-item" knobmenu.txt)" -ge 2 ] || { grep "^menu-item\|^window" knobmenu.txt >&2; fail "no knob menu with the preference"; }
read -r wx wy ww wh < <(awk '$1 == "window" && $2 ~ /MenuWindow/ { print $3, $4, $5, $6; exit }' knobmenu.txt)
[ "$(differ plain.png knobmenu.png "$wx" "$wy" "$ww" "$wh")" -gt $((ww * wh / 4)) ] || fail "the knob menu is not on the screen"

# Mouse Hide: fine drags (10,000 px for the whole range) of 2000 px up from the knob at 0. Without it
# the pointer stops at the screen's top, so the knob stops at ky/10000; with it the knob follows the
# whole hand movement (less a few pixels each time the pointer is sent back) and the pointer comes home.
bounded=$(param bounded.txt "$gain")
unbounded=$(param unbounded.txt "$gain")
awk -v v="$bounded" -v e="$(awk -v y="$ky" 'BEGIN { print y / 10000 }')" 'BEGIN { d = v - e; exit !(d < 2e-4 && d > -2e-4) }' ||
  fail "without Mouse Hide the knob reads $bounded after the pointer met the top edge"
[ "$(awk '$1 == "pointer" { print $3 }' bounded.txt)" = 0 ] || fail "without Mouse Hide the pointer is not at the top edge"
awk -v a="$bounded" -v b="$unbounded" 'BEGIN { exit !(b - a > 0.17 && b - a < 0.2001) }' ||
  fail "with Mouse Hide the knob went from $bounded to $unbounded in 2000 px"
[ "$(awk '$1 == "pointer" { print $2, $3 }' unbounded.txt)" = "$kx $ky" ] || fail "with Mouse Hide the pointer did not come home"

read -r events late < <(awk '$1 == "latency" { print $3, $11; exit }' modes.log)
[ "$((events + late))" = 20 ] || { grep "^latency" modes.log >&2; fail "the latency step did not measure 20 events"; }

# 3. MIDI learn on the shipped structure: a controller learned, then Alt with a mapping asks before
# clearing every mapping, and OK posts 1022.
printf 'wait 300\ndump shipped.txt\n' > shipped.script
host --script shipped.script --log shipped.log || fail "the shipped-structure session failed"
read -r sx sy < <(awk '$1 == "panel" { px = $2; py = $3; pw = $4; ph = $5 }
  $1 == "element" && $4 == 23 && $13 >= 0 && $0 ~ /BYPASS/ { printf "%d %d\n", px + pw * ($6 + $8 / 2), py + ph * ($7 + $9 / 2); exit }' shipped.txt) ||
  true
[ -n "${sy:-}" ] || fail "no bypass switch in the shipped structure"
cat > map.script <<SCRIPT
wait 300
command 5090
wait 200
click $sx $sy
wait 100
midi cc 1 20 64
wait 300
dump learned.txt
pointer $sx $sy
click $sx $sy alt
wait 300
dump box.txt
screenshot box.png screen
answer 1
wait 300
dump cleared.txt
SCRIPT
host --script map.script --log map.log || { grep -v "^ring" map.log >&2; fail "the mapping session failed"; }
[ "$(field learned.txt bar-flags mappings)" = 1 ] || fail "controller 20 was not learned"
grep -q '^box "Confirm Clearing All MIDI Learned Controls?"' box.txt || fail "Alt with a mapping asked nothing"
! grep -q "^ring editor->engine code=1022 " <(sed -n '/step 14: answer 1/,$!p' map.log) || fail "1022 before OK"
grep -q "^ring editor->engine code=1022 " map.log || fail "OK posted no 1022"
[ "$(field cleared.txt bar-flags mappings)" = 0 ] || fail "the mappings were not cleared"

if [ -n "${TESSMAR_UPDATE_REFERENCE:-}" ]; then
  python3 "$here/png_rows.py" lockmenu.png 0 600 "$TESSMAR_UPDATE_REFERENCE/panel_lock_menu.png"
  python3 "$here/png_rows.py" morphmenu.png 0 600 "$TESSMAR_UPDATE_REFERENCE/panel_morph_menu.png"
fi
echo "panel_gesture_modes_test: passed (Mouse Hide $unbounded vs $bounded; $(grep "^latency" modes.log))"

#!/usr/bin/env bash
# What moves on the visual panel, in tessmar-editor-host at 1200 x 800: a curve display's playhead
# follows the running engine and stands still with the audio paused; MIDI learn, switched on through
# its engine command, tints the panel except over its controls and shows its heading. The MIDI-learn
# screen is kept in tests/editor_host/reference/panel_midi_learn.png (written there when
# TESSMAR_UPDATE_REFERENCE names a folder).
#   panel_live_test.sh EDITOR_HOST XVFB_TEST
# shellcheck source=host_test_setup.sh
. "$(dirname "$0")/host_test_setup.sh"
host() { XVFB_SCREEN=2560x1415x24 "$xvfb" "$tool" "$@"; }

# Pixels that differ between two screenshots inside a rectangle, or the colour of one pixel.
differ() {
  python3 - "$here" "$@" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from png_diff import rows
a, b = sys.argv[2], sys.argv[3]
x, y, w, h = (int(v) for v in sys.argv[4:8])
width, ch, A = rows(a)
_, _, B = rows(b)
print(sum(1 for r in range(y, y + h) for c in range(x, x + w) if A[r][c * ch:c * ch + 3] != B[r][c * ch:c * ch + 3]))
PY
}
colour() {
  python3 - "$here" "$@" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from png_diff import rows
width, ch, A = rows(sys.argv[2])
x, y = int(sys.argv[3]), int(sys.argv[4])
print(*A[y][x * ch:x * ch + 3])
PY
}

cat > live.script <<'SCRIPT'
wait 1500
dump live.txt
screenshot running1.png
wait 200
screenshot running2.png
audio pause
clock manual
wait 300
screenshot paused1.png
wait 200
screenshot paused2.png
command 5090
wait 300
# The heading is brightest once the flash has fallen to about 0.6: a second of the panel's animation
# time, which runs at a sixth of real time with fast animation.
advance 6000
wait 300
dump learn.txt
screenshot learn.png
SCRIPT
host --script live.script --size 1200x800 --log live.log || { grep -v "^ring" live.log >&2; fail "the session failed"; }

read -r px py pw ph < <(awk '$1 == "panel" { print $2, $3, $4, $5; exit }' live.txt)
# The first editable display with a curve of the shipped structure (the main LFO's response).
read -r dx dy dw dh < <(awk -v px="$px" -v py="$py" -v pw="$pw" -v ph="$ph" \
  '$1 == "element" && $4 == 9 && $0 ~ /F\.RESPONS/ { printf "%d %d %d %d\n", px + $6 * pw + 2, py + $7 * ph + 2, $8 * pw - 4, $9 * ph - 4; exit }' live.txt)
[ -n "${dw:-}" ] || { grep "^element" live.txt >&2; fail "no response display in the dump"; }
moved=$(differ running1.png running2.png "$dx" "$dy" "$dw" "$dh")
[ "$moved" -gt 20 ] || fail "the running engine's playhead did not move in 200 ms ($moved pixels)"
still=$(differ paused1.png paused2.png "$dx" "$dy" "$dw" "$dh")
[ "$still" -eq 0 ] || fail "the playhead moved with the audio paused ($still pixels)"

grep -q "^panel-state .* learn 1 " learn.txt || { grep "^panel-state" learn.txt >&2; fail "MIDI learn is not on"; }
# Tinted blue off the controls; a knob's centre keeps its colours.
read -r r0 g0 b0 < <(colour paused2.png $((px + 5)) $((py + ph - 8)))
read -r r1 g1 b1 < <(colour learn.png $((px + 5)) $((py + ph - 8)))
[ $((b1 - b0)) -gt 20 ] && [ $((b1 - r1)) -gt $((b0 - r0 + 15)) ] || fail "the panel's ground is not tinted: $r0 $g0 $b0 -> $r1 $g1 $b1"
read -r kx ky < <(awk -v px="$px" -v py="$py" -v pw="$pw" -v ph="$ph" \
  '$1 == "element" && $4 == 17 { printf "%d %d\n", px + ($6 + $8 / 2) * pw, py + ($7 + $9 / 2) * ph; exit }' live.txt)
kept=$(differ paused2.png learn.png "$((kx - 2))" "$((ky - 2))" 4 4)
[ "$kept" -eq 0 ] || fail "the knob at $kx $ky is tinted"
# "MIDI LEARN": light text across the middle of the panel, absent before.
heading=$(python3 - "$here" learn.png paused2.png "$px" "$py" "$pw" "$ph" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from png_diff import rows
w, ch, L = rows(sys.argv[2])
_, _, P = rows(sys.argv[3])
px, py, pw, ph = (int(v) for v in sys.argv[4:8])
def light(img, x, y):
    r, g, b = img[y][x * ch:x * ch + 3]
    return r > 150 and g > 150 and b > 150
band = [(x, y) for y in range(py + ph // 2 - 40, py + ph // 2 + 10) for x in range(px + pw // 4, px + 3 * pw // 4)]
print(sum(1 for x, y in band if light(L, x, y) and not light(P, x, y)))
PY
)
[ "$heading" -gt 500 ] || fail "no MIDI LEARN heading ($heading new light pixels)"
python3 "$here/png_rows.py" learn.png "$py" "$ph" learn_panel.png || fail "no panel rows in the screenshot"
if [ -n "${TESSMAR_UPDATE_REFERENCE:-}" ]; then
  cp learn_panel.png "$TESSMAR_UPDATE_REFERENCE/panel_midi_learn.png"
fi
echo "panel_live_test: passed (playhead $moved pixels running, $still paused; heading $heading pixels)"

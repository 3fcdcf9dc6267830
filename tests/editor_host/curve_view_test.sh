#!/usr/bin/env bash
# The shape editor's curve view in tessmar-editor-host at 1200 x 800, opened on the default
# structure's first LFO: the dumped view state, the grid before and 0.3 s after the engine's zoom
# window of 0.1 (post 561), where the grid spacing has grown tenfold around the target, the grid
# stepped by the tool panel's wheel taken over by the view, one hand-clocked session (zoom, wheel,
# fades) whose screenshots are the same with unchanged-frame skipping on and off, and the playhead
# moving with the running engine. The pictures of the open and the zoomed view are
# tests/editor_host/reference/curve_view_open.png and curve_view_zoomed.png (written there when
# TESSMAR_UPDATE_REFERENCE names a folder).
#   curve_view_test.sh EDITOR_HOST XVFB_TEST
# shellcheck source=host_test_setup.sh
. "$(dirname "$0")/host_test_setup.sh"

host() { XVFB_SCREEN=1920x1080x24 "$xvfb" "$tool" --size 1200x800 "$@"; }
field() { awk -v k="$2" -v key="$3" '$1 == k { for (i = 1; i < NF; ++i) if ($i == key) { print $(i + 1); exit } }' "$1"; }

printf 'wait 300\ndump elements.txt\n' > elements.script
host --script elements.script --log elements.log || fail "the first session failed"
lfo=$(awk '$1 == "element" && $4 == 10 && $14 == "id" && /LFO/ { print $15, $16; exit }' elements.txt)
[ -n "$lfo" ] || fail "no LFO display in the element dump"
read -r lv sg <<< "$lfo"

cat > zoom.script <<SCRIPT
pointer 1900 1070
wait 300
post engine 1002 a=0 b=$lv c=0 d=$sg v2=1
wait 600
screenshot open.png
dump open.txt
post editor 561 v1=0.45 v2=0.55 v3=0
wait 300
screenshot zoomed.png
dump zoomed.txt
SCRIPT
host --script zoom.script --log zoom.log || fail "the zoom session failed"

grep -q "^curve-view target 0 1 current 0 1 zoom 0 position 0 " open.txt || { grep "^curve" open.txt >&2; fail "the view opens zoomed"; }
grep -q "^curve-grid x 16 y 16 read 16 16 snap 0 " open.txt || fail "the view does not show the generator's grid"
[ "$(grep -c '^curve-segment ' open.txt)" -ge 2 ] || fail "the edited shape has no segments in the dump"
read -r -a drawn <<< "$(awk '$1 == "curve-layers" { print $2, $3, $4, $5, $6, $7, $8, $9, $10 }' open.txt)"
[ "${#drawn[@]}" = 9 ] || fail "nine layer counters expected"
for n in "${drawn[@]}"; do [ "$n" -ge 1 ] || fail "a layer was never drawn: ${drawn[*]}"; done
grep -q "^curve-view target 0.45 0.55 current 0.45 0.55 zoom 1 position 1 " zoomed.txt \
  || { grep "^curve-view" zoomed.txt >&2; fail "the engine's window is not reached 0.3 s after the post"; }

# The vertical grid lines along a row near the drawing area's bottom, where the area lets them
# through: 17 lines W'/16 apart at the whole view, the one line at 0.5 at the 0.1 window.
python3 "$here/curve_grid_check.py" open.png zoomed.png "$(awk '$1 == "shape-curve" { print $4, $5 }' open.txt)" \
  || fail "the grid spacing does not follow the zoom"

# The tool panel's wheel over the grid X button steps the generator's grid; the view takes it over
# on its next tick and shows the new number. The pointer rests on the button first: its hover
# caption comes by a posted message, which could otherwise land after the grid's.
split=$(field open.txt shape-editor divider)
bx="$((split + 60)) 400"
cat > wheel.script <<SCRIPT
wait 300
post engine 1002 a=0 b=$lv c=0 d=$sg v2=1
wait 600
pointer $bx
wait 200
wheel $bx 0.3
wait 200
dump wheel.txt
SCRIPT
host --script wheel.script --log wheel.log || fail "the wheel session failed"
grid=$(field wheel.txt curve-grid x)
[ "$grid" = 24 ] || { grep "^curve-grid\|^shape-button 7 " wheel.txt >&2; fail "the view did not take grid 24 from the wheel"; }
[ "$(field wheel.txt curve-grid select-grid)" = $((grid + 1)) ] || fail "the selection grid was not rebuilt for grid $grid"
[ "$(field wheel.txt curve-grid caption)" = 32 ] || fail "the grid caption does not show"

# One session on the hand clock, run with skipping on and off: every screenshot of the curve view
# the same. The audio stops first, so the engine's live state (playhead, level) stands still; the
# clock then stands still at once, and the wait for the last block's posts runs on it: on the real
# clock a loaded machine could stretch that wait past the second after which the editor drives
# silent blocks of its own, in one run and not in the other. The wait is long enough that, ticking
# every millisecond, the editor counts the host's silence as stale and pumps the engine's posts
# itself in both runs, even on a loaded machine; otherwise that could start between two pictures in
# one run only. One long step ends whatever opening fade the real clock left half-way.
cat > fades.script <<SCRIPT
wait 300
post engine 1002 a=0 b=$lv c=0 d=$sg v2=1
wait 600
audio pause
clock manual
wait 1500
advance 3000
wait 100
advance 5
wait 100
screenshot f0.png
post editor 561 v1=0.2 v2=0.3 v3=0
wait 200
advance 20
wait 100
screenshot f1.png
advance 60
wait 100
screenshot f2.png
advance 200
wait 100
screenshot f3.png
wheel $bx 0.3
wait 200
advance 5
wait 100
screenshot f4.png
advance 300
wait 100
screenshot f5.png
SCRIPT
mkdir -p skip noskip
(cd skip && host --script ../fades.script --log fades.log) || fail "the session with skipping failed"
(cd noskip && host --no-frame-skip --script ../fades.script --log fades.log) || fail "the session without skipping failed"
# The tool panel is left out, its MORPH knob following the engine's generator, and the view's
# right margin, whose level bar shows the level at which the audio stopped.
margin=$((split * 973 / 1000))
for k in 0 1 2 3 4 5; do
  n=$(python3 "$here/png_diff.py" "skip/f$k.png" "noskip/f$k.png" --tolerance=2 "$margin,0,$((1200 - margin)),800")
  [ "$n" = 0 ] || fail "screenshot f$k: $n pixels differ with skipping on and off"
done
python3 "$here/png_diff.py" skip/f0.png skip/f3.png | awk '$1 > 1000 { ok = 1 } END { exit !ok }' \
  || fail "the hand-clocked zoom changed nothing on screen"

# The running engine moves the default LFO's playhead: two pictures of the screen 150 ms apart
# differ in the drawing area only in a few columns, each a line over most of its height; with the
# audio paused the playhead goes and the picture stands still. The still pictures are taken on the
# hand clock once the editor has taken over the stopped engine: its first silent block moves the
# playhead once, and the real clock could put that between the two pictures.
cat > run.script <<SCRIPT
pointer 1900 1070
wait 300
post engine 1002 a=0 b=$lv c=0 d=$sg v2=1
wait 800
screenshot run1.png screen
wait 150
screenshot run2.png screen
$(stopped_on_hand_clock)
screenshot still1.png screen
advance 150
wait 150
screenshot still2.png screen
SCRIPT
host --script run.script --log run.log || fail "the running session failed"
python3 - "$here" "$((split * 973 / 1000))" <<'PY' || fail "the playhead does not move with the engine, or stays while it stands"
import sys
sys.path.insert(0, sys.argv[1])
from png_diff import rows
right = int(sys.argv[2])
def columns(a, b):
    _, ch, A = rows(a)
    _, _, B = rows(b)
    seen = {}
    for r in range(800):
        for c in range(right):
            if A[r][c * ch:c * ch + 3] != B[r][c * ch:c * ch + 3]:
                seen[c] = seen.get(c, 0) + 1
    return seen
moved = columns('run1.png', 'run2.png')
print('moved columns', sorted(moved.items()))
tall = [c for c, n in moved.items() if n > 600]
assert 1 <= len(moved) <= 8 and tall, moved
assert columns('still1.png', 'still2.png') == {}
gone = columns('run2.png', 'still1.png')
assert all(c in moved for c in gone), gone
PY

if [ -n "${TESSMAR_UPDATE_REFERENCE:-}" ]; then
  cp open.png "$TESSMAR_UPDATE_REFERENCE/curve_view_open.png"
  cp zoomed.png "$TESSMAR_UPDATE_REFERENCE/curve_view_zoomed.png"
fi
echo "curve view session passed"

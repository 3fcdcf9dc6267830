#!/usr/bin/env bash
# A line drawn with the LINE PENCIL on the third curve of the main LFO display, in tessmar-editor-host
# at 1200 x 800, outlives the session: the host saves the state and the engine a user preset, and a
# fresh instance (a new run of the tool on the same home) restored from the state, and another that
# loads the preset, open the shape editor on the same curve: the engine's curve is the drawn one,
# and the pictures show it (drawn.png, from_state.png, from_preset.png).
#   drawn_curve_session_test.sh EDITOR_HOST XVFB_TEST
# shellcheck source=host_test_setup.sh
. "$(dirname "$0")/host_test_setup.sh"
# shellcheck source=lfo_display.sh
. "$here/lfo_display.sh"

host() { XVFB_SCREEN=1920x1080x24 "$xvfb" "$tool" --size 1200x800 "$@"; }
shown() { awk '$1 == "curve-edit" { print $11; exit }' "$1"; }
engine_shape() { awk -v k="$2" '$1 == "engine-segment" && $2 == k { print $3, $4, $5, $6, $7, $8, $9 }' "$1"; }
shapes() { awk '$1 == "engine-segment" { print $2 }' "$1" | sort -u | wc -l; }

first_lfo_display
open_editor="post engine 1002 a=0 b=$lv c=0 d=$sg v2=1"

# Where the tool panel shows the third curve's tile: a click there makes it the edited curve.
cat > tiles.script <<SCRIPT
wait 300
$open_editor
wait shape-editor
wait 500
dump tiles.txt
SCRIPT
host --script tiles.script --log tiles.log || fail "the opening session failed"
read -r tx ty tw th <<< "$(awk '$1 == "shape-tile" && $2 == 2 { print $3, $4, $5, $6; exit }' tiles.txt)"
[ -n "$th" ] || fail "no tile for the third curve"

# Script lines that open the shape editor on the third curve.
on_third_curve="$open_editor
wait shape-editor
wait 500
click $((tx + tw / 2)) $((ty + th / 2))
wait 500"

# The curve view fills 0 0 791 800: its drawing area is 748.3 x 757.3 from (21.4, 21.4). The LINE
# PENCIL (tool button 5008) draws one line from the press to the release.
cat > draw.script <<SCRIPT
wait 300
$on_third_curve
dump before.txt
command 5008 shape_editor
wait 200
drag 60 650 720 140 30
wait 600
audio pause
dump drawn.txt
screenshot drawn.png
state save session.state
preset save Drawn
SCRIPT
host --script draw.script --log draw.log || fail "the drawing session failed"
[ "$(shown drawn.txt)" = 2 ] || fail "the shape editor edits curve $(shown drawn.txt), not the third"
[ "$(shapes drawn.txt)" = 3 ] || fail "the display holds $(shapes drawn.txt) curves, not 3"
grep -q "^curve-edit tool 1 " drawn.txt || fail "the LINE PENCIL was not chosen"
cmp -s <(engine_shape before.txt 2) <(engine_shape drawn.txt 2) && fail "the stroke did not change the third curve"
[ -s session.state ] || fail "no state saved"

# A fresh instance restored from the saved state, and one that loads the saved preset.
for from in state preset; do
  if [ "$from" = state ]; then restore="state load session.state"; else restore="preset load Drawn"; fi
  cat > "$from.script" <<SCRIPT
wait 300
$restore
wait 300
$on_third_curve
audio pause
dump from_$from.txt
screenshot from_$from.png
SCRIPT
  host --script "$from.script" --log "$from.log" || fail "the session restored from the $from failed"
  [ "$(shown "from_$from.txt")" = 2 ] || fail "from the $from the shape editor opens on curve $(shown "from_$from.txt")"
  cmp -s <(engine_shape drawn.txt 2) <(engine_shape "from_$from.txt" 2) ||
    fail "from the $from the third curve is not the drawn one"
  for k in 0 1; do
    cmp -s <(engine_shape drawn.txt $k) <(engine_shape "from_$from.txt" $k) || fail "from the $from curve $k changed"
  done
done
[ -n "${SHOTS_DIR:-}" ] && mkdir -p "$SHOTS_DIR" && cp ./*.png "$SHOTS_DIR"
exit 0

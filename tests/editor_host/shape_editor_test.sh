#!/usr/bin/env bash
# The shape editor in tessmar-editor-host at 1200 x 800: opened on the default structure's first LFO
# generator as the panel opens it, its places checked against the layout rules, the wheel stepping
# the grid, the X closing it and a reopening on the same and on another generator. The picture of
# the open editor is tests/editor_host/reference/shape_editor_open.png (written there when
# TESSMAR_UPDATE_REFERENCE names a folder).
#   shape_editor_test.sh EDITOR_HOST XVFB_TEST
# shellcheck source=host_test_setup.sh
. "$(dirname "$0")/host_test_setup.sh"

host_at() { local size=$1; shift; XVFB_SCREEN=1920x1080x24 "$xvfb" "$tool" --size "$size" "$@"; }
host() { host_at 1200x800 "$@"; }
field() { awk -v k="$2" -v key="$3" '$1 == k { for (i = 1; i < NF; ++i) if ($i == key) { print $(i + 1); exit } }' "$1"; }
button() { awk -v k="$2" '$1 == "shape-button" && $2 == k { print "value " $12 " state " $10; exit }' "$1"; }

# The identity (level, number) of the first LFO display element, and of another display.
printf 'wait 300\ndump elements.txt\n' > elements.script
host --script elements.script --log elements.log || fail "the first session failed"
lfo=$(awk '$1 == "element" && $4 == 10 && $14 == "id" && /LFO/ { print $15, $16; exit }' elements.txt)
other=$(awk -v l="$lfo" '$1 == "element" && $4 == 10 && $14 == "id" && ($15 " " $16) != l { print $15, $16; exit }' elements.txt)
[ -n "$lfo" ] && [ -n "$other" ] || { grep "^element" elements.txt >&2; fail "no LFO display in the element dump"; }
read -r lfo_lv lfo_sg <<< "$lfo"
read -r other_lv other_sg <<< "$other"

cat > session.script <<SCRIPT
wait 300
post engine 1002 a=0 b=$lfo_lv c=0 d=$lfo_sg v2=1
wait 500
screenshot shape_editor_open.png
dump open.txt
SCRIPT
host --script session.script --log session.log || fail "the opening session failed"
grep -q "^shape-editor 0 0 1200 800 visible 1 enabled 1 " open.txt || { grep "^shape" open.txt >&2; fail "the editor does not cover the frame"; }
grep -q "^panel .* visible 0 enabled 0$" open.txt || fail "the panel shows under the shape editor"
grep -q "^bar .* visible 0 enabled 0$" open.txt || fail "the preset bar shows under the shape editor"
python3 "$here/shape_layout_check.py" open.txt "$(field open.txt shape-strip tiles)" || fail "places off the layout rules"
[ "$(field open.txt shape-strip tiles)" -ge 1 ] || fail "no shape tiles"
[ "$(field open.txt shape-panel echo-available)" = 1 ] || fail "the LFO display has no echo toggle"
split=$(field open.txt shape-editor divider)

# Other window sizes: one taller, one small, and 1200 x 481, the editor's own proportion, where the
# divider is where the engine's split puts it. The places follow the same rules and stay whole.
for size in 1600x1000 640x480 1200x481; do
  cat > "size_$size.script" <<SCRIPT
wait 300
post engine 1002 a=0 b=$lfo_lv c=0 d=$lfo_sg v2=1
wait 500
screenshot shape_editor_$size.png
dump size_$size.txt
SCRIPT
  host_at "$size" --script "size_$size.script" --log "size_$size.log" || fail "the session at $size failed"
  grep -q "^shape-editor 0 0 ${size/x/ } visible 1 " "size_$size.txt" || fail "the editor does not cover the frame at $size"
  python3 "$here/shape_layout_check.py" "size_$size.txt" "$(field "size_$size.txt" shape-strip tiles)" || fail "places off the layout rules at $size"
done
[ "$(field size_1200x481.txt shape-editor divider)" = "$(python3 -c "print(round($(field size_1200x481.txt shape-editor ratio) * 1200))")" ] \
  || fail "the editor's own proportion does not keep the engine's split"
[ "$split" -lt "$(python3 -c "print(round($(field open.txt shape-editor ratio) * 1200))")" ] || fail "the divider at 1200 x 800 leaves the panel too narrow"

# Both ends of the outer ring of each round button in one row, and a pixel either side of each.
rings=$(awk -v kinds=" 15 16 23 14 " '$1 == "shape-panel" { px = $2 }
  $1 == "shape-button" && index(kinds, " " $2 " ") { cx = px + $3 + $5 / 2; cy = $4 + int($6 / 2); r = 0.45 * $6
    for (d = -1; d <= 1; ++d) printf "pixel %d %d\n", int(cx - r + 0.5) + d, cy
    for (d = -1; d <= 1; ++d) printf "pixel %d %d\n", int(cx + r + 0.5) + d, cy }' open.txt)

# Opened once the editor's cover has faded, the tool panel is not left covered.
cat > late.script <<SCRIPT
wait 3000
post engine 1002 a=0 b=$lfo_lv c=0 d=$lfo_sg v2=1
wait 500
dump late.txt
SCRIPT
host --script late.script --log late.log || fail "the late opening session failed"
[ "$(field late.txt shape-panel cover)" = 0 ] || fail "the tool panel opened after the cover faded stays covered"

cat > drive.script <<SCRIPT
wait 300
post engine 1002 a=0 b=$lfo_lv c=0 d=$lfo_sg v2=1
wait 500
pixel $split 400
pixel $((split - 1)) 700
$rings
move $((split + 12)) 12
wait 50
dump hover.txt
wheel $((split + 60)) 400 0.3
wait 100
dump up.txt
wheel $((split + 60)) 400 -0.5
wait 100
dump down.txt
wheel $((split + 60)) 400 -0.1
wait 100
dump down2.txt
SCRIPT
x=$(awk '$1 == "shape-close" { print $2 + int($4 / 2) }' open.txt)
y=$(awk '$1 == "shape-close" { print $3 + int($5 / 2) }' open.txt)
cat >> drive.script <<SCRIPT
click $((split + 2 + x)) $y
wait 500
dump closed.txt
post engine 1002 a=0 b=$lfo_lv c=0 d=$lfo_sg v2=1
wait 500
dump reopened.txt
post engine 1002 a=0 b=$other_lv c=0 d=$other_sg v2=1
wait 500
dump other.txt
SCRIPT
host --script drive.script --log drive.log || fail "the driving session failed"

# The divider: dark grey at round(ratio x W), the curve view left of it.
grep -q "^pixel $split 400 FF555555$" drive.log || { grep "^pixel" drive.log >&2; fail "no divider at x = $split"; }
grep -q "^pixel $((split - 1)) 700 FF555555$" drive.log && fail "the divider is wider than one pixel"
# Every ring end shows (some light in each group of three pixels): the rings are not cut by their cells.
printf '%s\n' "$rings" | python3 -c '
import sys
want = [tuple(l.split()[1:3]) for l in sys.stdin if l.strip()]
seen = {tuple(t[1:3]): max(int(t[3][k:k + 2], 16) for k in (2, 4, 6))
        for t in (l.split() for l in open("drive.log")) if t and t[0] == "pixel"}
cut = [want[i] for i in range(0, len(want), 3) if max(seen.get(p, 0) for p in want[i:i + 3]) < 48]
print("\n".join("no ring at %s %s" % p for p in cut))
sys.exit(1 if cut or len(want) != 24 else 0)' || fail "round buttons are cut"
# Hovering the echo toggle shows its help.
grep -q '^shape-help .* index 48 text "ECHO DISPLAY|(Echoes Wave Displays)"$' hover.txt || { grep "^shape-help" hover.txt >&2; fail "no echo help"; }
# The wheel steps grid X (and Y, linked) 16 -> 24 -> 16 -> 12; each step sends 1067 then 1068.
[ "$(button up.txt 7)" = "value 24 state 0" ] && [ "$(button up.txt 9)" = "value 24 state 0" ] || fail "wheel up: $(button up.txt 7), $(button up.txt 9)"
[ "$(button down.txt 7)" = "value 16 state 0" ] || fail "wheel down: $(button down.txt 7)"
[ "$(button down2.txt 7)" = "value 12 state 0" ] || fail "wheel down again: $(button down2.txt 7)"
grep -E "^ring editor->engine code=106[78] " drive.log | sed -E 's/.*code=([0-9]+) .* e=([0-9]+) .*/\1 \2/' > grid.txt
printf '1067 24\n1068 24\n1067 16\n1068 16\n1067 12\n1068 12\n' | diff - grid.txt >&2 || fail "the grid posts differ"
# The X: 1007 to the engine, 572 back, the panel shows again.
grep -q "^ring editor->engine code=1007 " drive.log || fail "the X sent no 1007"
grep -q "^ring engine->editor code=572 " drive.log || fail "no 572 came back"
grep -q "^shape-editor .* visible 0 " closed.txt || fail "the shape editor stays after the X"
grep -q "^panel .* visible 1 enabled 1$" closed.txt || fail "the panel does not come back"
# Reopened: the same window object, the grid as left; another generator: still the same object.
object=$(field open.txt shape-editor object)
first=$(awk '$1 == "shape-editor" { for (i = 1; i < NF; ++i) if ($i == "object") print $(i + 1) }' closed.txt)
[ "$(field reopened.txt shape-editor object)" = "$first" ] || fail "reopening made a new window"
[ "$(field other.txt shape-editor object)" = "$first" ] || fail "another generator made a new window"
grep -q "^shape-editor 0 0 1200 800 visible 1 " reopened.txt || fail "the editor did not reopen"
[ "$(button reopened.txt 7)" = "value 12 state 0" ] || fail "reopened with grid X $(button reopened.txt 7)"
[ -n "$object" ] || fail "no window object in the first dump"

if [ -n "${TESSMAR_UPDATE_REFERENCE:-}" ]; then
  cp shape_editor_open.png "$TESSMAR_UPDATE_REFERENCE/shape_editor_open.png"
  cp shape_editor_1200x481.png "$TESSMAR_UPDATE_REFERENCE/shape_editor_own_proportion.png"
fi
echo "shape editor session passed"

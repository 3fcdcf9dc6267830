#!/usr/bin/env bash
# A new user's first minutes in tessmar-editor-host at 1200 x 800, from INIT with the audio running:
#  1. one click on each curve display of the panel (away from its handles) opens the shape editor on
#     that display's own generator;
#  2. in one session, one click switches TESS LEVEL on: it stays lit after the release and the level
#     moves (the LEVEL display's value, and the output against the unchanged input); a click on the
#     MORPH display opens the shape editor; the LINE PENCIL button, a stroke over the curve's left
#     half, the POINT EDITOR button and a drag of the curve's last point: the stroke and the drag each
#     show in the curve, reach the engine and take one undo step;
#  3. in the main LFO display's editor, a shape tile dragged to the last slot of the tool panel's
#     strip stays there while the button is held, when the engine's answer to the press has come.
# With DEBUG_DIR set, the session's screenshots (level_on, editor_open, pencil, dragged) are left
# there, also when the test passes.
#   init_session_test.sh EDITOR_HOST XVFB_TEST
# shellcheck source=host_test_setup.sh
. "$(dirname "$0")/host_test_setup.sh"

host() { XVFB_SCREEN=1920x1080x24 "$xvfb" "$tool" --size 1200x800 "$@"; }

printf 'wait 800\ndump init.txt\n' > init.script
host --script init.script --log init.log || fail "the first session failed"
read -r px py pw ph < <(awk '$1 == "panel" { print $2, $3, $4, $5; exit }' init.txt)
[ -n "$ph" ] || fail "no panel in the dump"
# Fields of an element line: 2 index, 4 type, 6..9 rectangle, 11 value, 13 host parameter, 15 and 16
# the generator's level and number, then the label.
label_of() { awk -v e="$2" '$1 == "element" && $2 == e { sub(/^[^"]*"/, ""); sub(/"$/, ""); print; exit }' "$1"; }
# A point of element $1 at fractions $2 $3 of its rectangle, in window pixels.
point() {
  awk -v e="$1" -v fx="$2" -v fy="$3" -v px="$px" -v py="$py" -v pw="$pw" -v ph="$ph" \
    '$1 == "element" && $2 == e { printf "%d %d\n", px + pw * ($6 + $8 * fx), py + ph * ($7 + $9 * fy); exit }' init.txt
}
# The curve displays a click may open: editable and inside the panel.
mapfile -t displays < <(awk '$1 == "element" && ($4 == 9 || $4 == 10) && !/:NOEDIT:/ &&
  $6 + $8 <= 1.0001 && $7 + $9 <= 1.0001 { print $2 }' init.txt)
names=$(for e in "${displays[@]}"; do label_of init.txt "$e"; done)
grep -q "^F.RESPONS:" <<< "$names" || fail "no F.RESPONS display among ${displays[*]}"
grep -q "^MORPH:" <<< "$names" || fail "no MORPH display among ${displays[*]}"

# 1. Each display from INIT, one session each: a click a little left of the middle (the range and
# offset grip sits in the right eighth, the menu square at the left edge).
for e in "${displays[@]}"; do
  read -r lv sg < <(awk -v e="$e" '$1 == "element" && $2 == e { print $15, $16; exit }' init.txt)
  printf 'wait 800\nclick %s\nwait 800\ndump display_%s.txt\n' "$(point "$e" 0.4 0.5)" "$e" > "display_$e.script"
  host --script "display_$e.script" --log "display_$e.log" || fail "the session on display $e failed"
  grep -q "^ring editor->engine code=1002 .* b=$lv c=0 d=$sg " "display_$e.log" ||
    fail "a click on display $e ($(label_of init.txt "$e")) asked for no shape editor on generator $lv/$sg"
  grep -q "^shape-editor .* visible 1 .* identity 0 $lv 0 $sg$" "display_$e.txt" ||
    { grep "^shape-editor" "display_$e.txt" >&2; fail "display $e did not open the shape editor on $lv/$sg"; }
done

# 2. The whole path in one session. A first look at the MORPH display's editor gives the places of the
# tool buttons and the curve.
morph=$(awk '$1 == "element" && ($4 == 9 || $4 == 10) && /label "MORPH:/ { print $2; exit }' init.txt)
level=$(awk '$1 == "element" && /label "TESS;LEVEL:/ { print $2; exit }' init.txt)
shown=$(awk '$1 == "element" && /label "LEVEL:/ { print $2; exit }' init.txt)
[ -n "$level" ] && [ -n "$shown" ] || fail "no TESS LEVEL switch or LEVEL display in the element list"
read -r mx my < <(point "$morph" 0.4 0.5)
read -r lx ly < <(point "$level" 0.5 0.5)
printf 'wait 800\nclick %d %d\nwait 800\ndump probe.txt\n' "$mx" "$my" > probe.script
host --script probe.script --log probe.log || fail "the probe session failed"
# Tool button kind $1 (0 point editor, 1 line pencil): its centre in the window (the dump gives it in
# the tool panel's place).
button() {
  awk -v k="$1" '$1 == "shape-panel" { x = $2; y = $3 }
    $1 == "shape-button" && $2 == k { printf "%d %d\n", x + $3 + $5 / 2, y + $4 + $6 / 2; exit }' probe.txt
}
read -r points_x points_y < <(button 0)
read -r pencil_x pencil_y < <(button 1)
# The curve view's mapping: its drawing area keeps the same margin on all four sides, 2.7 % of the
# view's width, and curve values grow upwards.
read -r cx cy cw ch < <(awk '$1 == "shape-curve" { print $2, $3, $4, $5; exit }' probe.txt)
to_px() { python3 -c "
m = 0.027 * $cw
print(round($cx + m + ($cw - 2 * m) * $1), round($cy + m + ($ch - 2 * m) * (1 - $2)))"; }
# The point to drag: the curve's last point, at x 1, to a quarter of its height away.
end_y=$(awk '$1 == "curve-segment" { y = $8 } END { print y }' probe.txt)
[ -n "$end_y" ] || fail "no curve in the MORPH display's editor"
target_y=$(python3 -c "print(0.25 if $end_y > 0.5 else 0.75)")
read -r a_x a_y < <(to_px 0.05 0.8)
read -r b_x b_y < <(to_px 0.45 0.8)
read -r p_x p_y < <(to_px 1 "$end_y")
read -r q_x q_y < <(to_px 1 "$target_y")

{
  echo "wait 800"
  echo "pixel $lx $ly"
  for k in 0 1 2 3 4 5; do printf 'wait 150\ndump before%d.txt\n' "$k"; done
  echo "move $lx $ly"
  echo "click $lx $ly"
  echo "wait 300"
  for k in 0 1 2 3 4 5 6 7; do printf 'wait 150\ndump on%d.txt\n' "$k"; done
  echo "move 5 300"
  echo "wait 400"
  echo "pixel $lx $ly"
  echo "screenshot level_on.png"
  echo "move $mx $my"
  echo "click $mx $my"
  echo "wait 800"
  echo "dump editor.txt"
  echo "screenshot editor_open.png"
  echo "click $pencil_x $pencil_y"
  echo "wait 300"
  echo "move $a_x $a_y"
  echo "drag $a_x $a_y $b_x $b_y 30"
  echo "wait 800"
  echo "dump pencil.txt"
  echo "screenshot pencil.png"
  echo "click $points_x $points_y"
  echo "wait 300"
  echo "move $p_x $p_y"
  echo "drag $p_x $p_y $q_x $q_y 20"
  echo "wait 800"
  echo "dump dragged.txt"
  echo "screenshot dragged.png"
} > session.script
host --script session.script --log session.log || fail "the session failed"
if [ -n "${DEBUG_DIR:-}" ]; then cp ./*.png "$DEBUG_DIR"; fi

# TESS LEVEL: dark before, lit after the click and its release, on in the panel and for the host.
mapfile -t lit < <(awk '$1 == "pixel" { print $4 }' session.log)
[ "${#lit[@]}" = 2 ] && [ "${lit[0]}" != "${lit[1]}" ] || fail "TESS LEVEL looks the same before and after its click: ${lit[*]}"
value() { awk -v e="$2" '$1 == "element" && $2 == e { print $11; exit }' "$1"; }
[ "$(value before0.txt "$level")" = 0 ] || fail "TESS LEVEL is on in INIT"
[ "$(value on7.txt "$level")" = 1 ] || fail "TESS LEVEL is off again after its click: $(value on7.txt "$level")"
host_index=$(awk -v e="$level" '$1 == "element" && $2 == e { print $13; exit }' init.txt)
[ "$(awk -v p="$host_index" '$1 == "host-param" && $2 == p { print $3 }' on7.txt)" = 1.000000 ] ||
  fail "the host sees TESS LEVEL off after the click"
grep -c "^param gesture index=$host_index begin" session.log | grep -qx 1 || fail "the click is not one host gesture"

# The level moves: the LEVEL display stands still before the click and moves after it, and so does
# the output against the input (both meters' peaks; INIT passes the input unchanged).
python3 - "$shown" <<'PY' || fail "the level does not move after TESS LEVEL went on"
import sys
element = sys.argv[1]
def read(name):
    shown = ratio = None
    for line in open(name):
        t = line.split()
        if t[:2] == ['element', element]:
            shown = float(t[10])
        elif t and t[0] == 'meter-in':
            peak_in = float(t[1])
        elif t and t[0] == 'meter-out':
            peak_out = float(t[1])
    return shown, peak_out / peak_in
before = [read('before%d.txt' % k) for k in range(6)]
after = [read('on%d.txt' % k) for k in range(8)]
print('LEVEL display before', [round(s, 3) for s, _ in before], 'after', [round(s, 3) for s, _ in after])
print('output / input before', [round(r, 3) for _, r in before], 'after', [round(r, 3) for _, r in after])
assert max(s for s, _ in before) - min(s for s, _ in before) < 1e-4, 'the LEVEL display moves before the click'
assert all(abs(r - 1) < 0.02 for _, r in before), 'the output differs from the input before the click'
assert max(s for s, _ in after) - min(s for s, _ in after) > 0.1, 'the LEVEL display stands still'
assert max(r for _, r in after) - min(r for _, r in after) > 0.1, 'the output follows the input'
PY

# The MORPH display's editor, the pencil's stroke, the dragged point.
read -r lv sg < <(awk -v e="$morph" '$1 == "element" && $2 == e { print $15, $16; exit }' init.txt)
grep -q "^shape-editor .* visible 1 .* identity 0 $lv 0 $sg$" editor.txt || fail "the MORPH click did not open its shape editor"
undo() { awk '$1 == "curve-edit" { for (i = 1; i < NF; ++i) if ($i == "undo") { print $(i + 1); exit } }' "$1"; }
grep -q "^curve-edit tool 1 " pencil.txt || fail "the LINE PENCIL button did not choose the pencil"
grep -q "^curve-edit tool 0 " dragged.txt || fail "the POINT EDITOR button did not choose the point editor"
[ "$(undo editor.txt)" = 0 ] && [ "$(undo pencil.txt)" = 1 ] && [ "$(undo dragged.txt)" = 2 ] ||
  fail "undo steps $(undo editor.txt), $(undo pencil.txt), $(undo dragged.txt): not one per gesture"
python3 - "$target_y" <<'PY' || fail "the stroke or the drag is not in the curve or not in the engine"
import sys
target = float(sys.argv[1])
def curve(name):
    return [tuple(map(float, l.split()[2:8])) for l in open(name) if l.startswith('curve-segment ')]
def engine(name):
    index = next(int(l.split()[l.split().index('shape-index') + 1]) for l in open(name) if l.startswith('curve-edit '))
    return [tuple(map(float, l.split()[3:9])) for l in open(name)
            if l.startswith('engine-segment ') and int(l.split()[1]) == index]
drawn, dragged = curve('pencil.txt'), curve('dragged.txt')
# The stroke: the curve at 0.8 over the columns of the 16 it drew after its first (nothing is drawn
# at the press, the first drag step is in the second column, which rises to the stroke), up to the
# column the stroke ended in.
inside = [s for s in drawn if 0.125 <= s[0] < 0.4375]
assert inside and all(abs(s[1] - 0.8) < 0.02 for s in inside), inside
# The drag: the last point at the new height, still at x 1; the stroke as drawn.
assert dragged[-1][4] == 1 and abs(dragged[-1][5] - target) < 0.02, (dragged[-1], target)
assert [s for s in dragged if 0.125 <= s[0] < 0.4375] == inside, 'the drag changed the stroke'
for name, shape in (('pencil.txt', drawn), ('dragged.txt', dragged)):
    kept = engine(name)
    assert len(kept) == len(shape) and all(abs(a - b) < 1e-3 for s, k in zip(shape, kept) for a, b in zip(s, k)), \
        (name, shape, kept)
PY
# 3. The main LFO display's editor from INIT: its first shape's tile dragged to the last slot and held
# there while the engine answers the press (it makes that shape the current one and the tool panel is
# laid out again): the lifted tile stays over the last slot, the others have moved up.
lfo=$(awk '$1 == "element" && $4 == 10 && /:MORPHMENUDST1:/ { print $2; exit }' init.txt)
[ -n "$lfo" ] || fail "no main LFO display"
tile() { awk -v k="$2" '$1 == "shape-tile" && $2 == k { print $3, $4, $5, $6; exit }' "$1"; }
tiles=$(awk '$1 == "shape-strip" { print $NF; exit }' "display_$lfo.txt")
[ "$tiles" -ge 3 ] || fail "the main LFO has $tiles shapes, too few to reorder"
last=$((tiles - 1))
read -r t0x t0y t0w t0h < <(tile "display_$lfo.txt" 0)
read -r tlx tly _ _ < <(tile "display_$lfo.txt" "$last")
cat > strip.script <<SCRIPT
wait 800
click $(point "$lfo" 0.4 0.5)
wait 800
move $((t0x + t0w / 2)) $((t0y + t0h / 2))
drag $((t0x + t0w / 2)) $((t0y + t0h / 2)) $((t0x + t0w / 2)) $((tly + t0h / 2)) 15 left hold
wait 500
dump held.txt
release $((t0x + t0w / 2)) $((tly + t0h / 2))
wait 500
SCRIPT
host --script strip.script --log strip.log || fail "the strip session failed"
grep -q "^ring engine->editor code=556 " strip.log || fail "the engine did not answer the tile's press"
read -r _ hy _ hh < <(tile held.txt 0)
[ $((hy + hh / 2)) -ge "$tly" ] && [ $((hy + hh / 2)) -lt $((tly + t0h)) ] ||
  fail "the held tile went back: its middle at $((hy + hh / 2)), the last slot $tly..$((tly + t0h))"
read -r _ y1 _ _ < <(tile held.txt 1)
[ "$y1" = "$t0y" ] || fail "the second tile is at $y1, not moved up to $t0y"

echo "init session: ${#displays[@]} displays open their editors; TESS LEVEL stays on and the level moves; pencil and point drag reach the engine; a held tile stays where it is dragged"

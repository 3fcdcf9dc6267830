#!/usr/bin/env bash
# Two things the preset bar shows the same whatever brought them, in tessmar-editor-host at
# 1200 x 800 on a fresh HOME:
#  1. a preset switched by a MIDI program change is what the bar plays: with auto-save on, A chosen
#     on the bar and edited, "=1 B" switched to by program change 1 on channel 2 and edited, then C
#     chosen: A's file takes A's edit before B loads, B's file takes the edit made after the switch
#     and not A's, and the bar names B, unedited, from the switch on;
#  2. a meter mode looks the same whether a click or the engine's stored state (a restored host
#     state while the editor is open) brought it: In alone at full height, both meters after it.
# The screenshots are kept in OUT_DIR to be looked at.
#   preset_switch_meter_test.sh EDITOR_HOST XVFB_TEST OUT_DIR
# shellcheck source=host_test_setup.sh
. "$(dirname "$0")/host_test_setup.sh"
out=$3
mkdir -p "$out"

host() { XVFB_SCREEN=1920x1080x24 "$xvfb" "$tool" --size 1200x800 "$@"; }
plugin="$HOME/.config/TORV Audio/TORV Tessmar"
presets="$plugin/Presets"
centre() { awk -v c="component $2" '$1 " " $2 == c { print int($3 + $5 / 2), int($4 + $6 / 2); exit }' "$1"; }
param_index() { awk -v n="\"$2\"" '$1 == "host-param" { v = $4; for (i = 5; i <= NF; ++i) v = v " " $i; if (v == n) { print $2; exit } }' "$1"; }
param_value() { awk -v p="$2" '$1 == "host-param" && $2 == p { print $3; exit }' "$1"; }
bar_state() { grep "^bar-state" "$1"; }

printf 'wait 3000\ndump init.txt\n' > init.script
host --script init.script --log init.log || { grep -v "^ring" init.log >&2; fail "the opening failed"; }
read -r sx sy < <(centre init.txt editor/frame/preset_bar/save_tile)
read -r nx _ < <(awk '$1 == "component" && $2 == "editor/frame/preset_bar/preset_selector" { print int($3 + 0.7 * $5); exit }' init.txt)
ny=$sy
read -r ix iy < <(centre init.txt editor/frame/preset_bar/input_meter)
out_ch=$(param_index init.txt "Out Ch")
pan_law=$(param_index init.txt "Pan Law")
[ -n "$sx" ] && [ -n "$nx" ] && [ -n "$ix" ] && [ -n "$out_ch" ] && [ -n "$pan_law" ] ||
  fail "the bar's children or the host parameters are not in the dump"

# ---- 1. a MIDI preset switch with auto-save on ---------------------------------------------------------
type_keys() { for ((i = 0; i < ${#1}; ++i)); do c=${1:i:1}; [ "$c" = " " ] && c=space; echo "key $c"; done; }
save_as() { printf 'click %d %d\nwait 300\n' "$sx" "$sy"; type_keys "$1"; printf 'key return\nwait 1500\n'; }
choose() { printf 'click %d %d\nwait 500\nmenu User\nwait 300\nmenu "%s"\nwait 1500\n' "$nx" "$ny" "$1"; }
{
  echo "wait 2500"
  echo "param $pan_law 0"
  echo "param $out_ch 0.2"
  echo "wait 300"
  save_as A
  echo "param $out_ch 0.5"
  echo "wait 300"
  save_as "=1 B"
  echo "param $out_ch 0.8"
  echo "wait 300"
  save_as C
} > save.script
host --script save.script --log save.log || { grep -v "^ring" save.log >&2; fail "the saves failed"; }
for f in A "=1 B" C; do [ -f "$presets/$f.txt" ] || fail "$f was not saved"; done
cp "$presets/A.txt" a.before
cp "$presets/=1 B.txt" b.before
# The MIDI preset switch on, as the settings panel's toggle leaves it.
printf 'ON' > "$plugin/Preferences/use_PRESETCH2.txt"

{
  echo "wait 2500"
  choose A
  echo "command 5121 preset_bar"
  echo "wait 300"
  echo "answer 1"
  echo "wait 300"
  echo "param $pan_law 1"
  echo "command 5078"
  echo "wait 500"
  echo "dump a_edited.txt"
  echo "screenshot a_edited.png"
  echo "midi pc 2 1"
  echo "wait 1500"
  echo "dump switched.txt"
  echo "screenshot switched.png"
  echo "param $out_ch 0.9"
  echo "command 5078"
  echo "wait 500"
  echo "dump b_edited.txt"
  choose C
  echo "dump c.txt"
  echo "screenshot c.png"
  choose "=1 B"
  echo "dump b_again.txt"
  choose A
  echo "dump a_again.txt"
} > switch.script
host --script switch.script --log switch.log || { grep -v "^ring" switch.log >&2; fail "the switch session failed"; }
cp a_edited.png switched.png c.png "$out/"

bar_state a_edited.txt | grep -q '^bar-state preset "A" .* edited 1 ' || { bar_state a_edited.txt >&2; fail "A is not shown edited"; }
grep -q '^bar-autosave on 1 ' a_edited.txt || fail "auto-save is not on"
bar_state switched.txt | grep -q '^bar-state preset "=1 B" .* edited 0 ' ||
  { bar_state switched.txt >&2; fail "after the switch the bar does not name B, unedited"; }
grep -q "^bar-autosave on 1 in-pack 0 path \"$presets/=1 B.txt\"" switched.txt ||
  { grep "^bar-autosave" switched.txt >&2; fail "after the switch an auto-save would not go to B's file"; }
[ "$(param_value switched.txt "$pan_law")" = "$(param_value b_edited.txt "$pan_law")" ] || fail "B's edit moved Pan Law"
cmp -s a.before "$presets/A.txt" && fail "A's file did not take A's edit before the switch"
# A as saved by the switch: A's own Out Ch, and the Pan Law edit made before the switch.
[ "$(param_value a_again.txt "$pan_law")" = "$(param_value a_edited.txt "$pan_law")" ] || fail "A's file lacks A's edit"
[ "$(param_value a_again.txt "$out_ch")" = "$(param_value a_edited.txt "$out_ch")" ] || fail "A's file holds another Out Ch"
cmp -s b.before "$presets/=1 B.txt" && fail "B's file did not take the edit made after the switch"
grep -q "^ring editor->engine code=1011 .*text=\"$presets/=1 B.txt\"" switch.log || fail "no auto-save into B's file"
grep "^ring editor->engine code=1011 " switch.log | grep -q "text=\"$presets/A.txt\"" && fail "an auto-save went to A's file"
# B as saved: the Out Ch edit after the switch, B's own Pan Law (not A's edit).
[ "$(param_value b_again.txt "$out_ch")" = "$(param_value b_edited.txt "$out_ch")" ] || fail "B's file lacks the edit after the switch"
[ "$(param_value b_again.txt "$pan_law")" = "$(param_value switched.txt "$pan_law")" ] || fail "A's edit went into B's file"
[ "$(param_value b_again.txt "$pan_law")" != "$(param_value a_edited.txt "$pan_law")" ] || fail "B plays A's Pan Law"

# ---- 2. the meters, by click and from the engine's stored state ----------------------------------------
{
  stopped_on_hand_clock
  echo "screenshot both_fresh.png"
  # The engine's stored state brings In alone (a host state restored while the editor is open).
  echo "post editor 543 v1=1 text=INIT"
  echo "advance 3000"
  echo "screenshot in_stored.png"
  echo "dump in_stored.txt"
  echo "post editor 543 v1=0 text=INIT"
  echo "advance 3000"
  echo "screenshot both_stored.png"
  # Clicks bring In alone, then both again; the pointer then leaves the meters.
  echo "click $ix $iy"
  echo "move 600 400"
  echo "advance 3000"
  echo "screenshot in_clicked.png"
  echo "dump in_clicked.txt"
  echo "click $ix $iy"
  echo "move 600 400"
  echo "advance 3000"
  echo "screenshot both_clicked.png"
} > meters.script
host --script meters.script --log meters.log || { grep -v "^ring" meters.log >&2; fail "the meter session failed"; }
cp both_fresh.png in_stored.png in_clicked.png both_clicked.png "$out/"
for f in in_stored in_clicked; do
  grep -q 'meter-mode 1 ' "$f.txt" || fail "$f: In is not the meter shown"
  grep -q "^component editor/frame/preset_bar/input_meter $((ix - 198)) 0 396 48 " "$f.txt" ||
    { grep "preset_bar/.*_meter" "$f.txt" >&2; fail "$f: In does not take the bar's height"; }
  grep -q "^component editor/frame/preset_bar/output_meter " "$f.txt" && fail "$f: Out is shown"
done
# The pictures compared where the meters are: everything else of the 1200 x 800 editor is left out.
mx=$((ix - 198))
others="0,0,$mx,800 $((mx + 396)),0,$((1200 - mx - 396)),800 $mx,48,396,752"
for pair in "in_stored in_clicked" "both_stored both_fresh" "both_clicked both_fresh"; do
  read -r a b <<< "$pair"
  # shellcheck disable=SC2086
  differ=$(python3 "$here/png_diff.py" "$a.png" "$b.png" $others)
  [ "$differ" = 0 ] || fail "the meters of $a and $b differ in $differ pixels"
done

echo "preset switch and meters: ok"

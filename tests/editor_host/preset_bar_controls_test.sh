#!/usr/bin/env bash
# The preset bar's own controls in tessmar-editor-host on a fresh HOME, driven as a user would:
# hover help per control (and the pointing hand over the links strip), MIDI learn and its keep
# option, undo of a stored knob change read back from the host parameter, the lock's three states,
# the about view, the links opener (a stand-in "xdg-open" first on PATH records its arguments), the
# favourite star rewriting the preset file's tag, the edited favourite's save, and the factory
# presets installed (Shift) or restored (Alt). The bar's rows are compared with reference pictures
# in tests/editor_host/reference (written there when TESSMAR_UPDATE_REFERENCE names a folder):
# preset_bar_idle.png, preset_bar_busy.png (lock USER, keep-learned padlock, favourite, auto-save)
# and preset_bar_learn.png (MIDI learn on, which takes the lock off, with the hovered undo).
#   preset_bar_controls_test.sh EDITOR_HOST XVFB_TEST
# shellcheck source=host_test_setup.sh
. "$(dirname "$0")/host_test_setup.sh"

host() { XVFB_SCREEN=2560x1415x24 "$xvfb" "$tool" "$@" --size 1200x600; }
presets="$HOME/.config/TORV Audio/TORV Tessmar/Presets"
# The field after KEY on the line starting with TAG.
field() { awk -v t="$2" -v k="$3" '$1 == t { for (i = 2; i < NF; ++i) if ($i == k) { print $(i + 1); exit } }' "$1"; }
help_item() { awk '$1 == "panel-state" { for (i = 2; i < NF; ++i) if ($i == "bar-help") { print $(i + 1); exit } }' "$1"; }

# The bar is 1200 x 48 here; the zones as the bar computes them (ties to even).
W=1200
H=48
r() { awk "BEGIN { printf \"%.0f\", $1 }"; }
logo_x=$(($(r "0.08 * $W") - 1))
links_x=$(($(r "0.086 * $W") + 2))
star_x=$(($(r "0.176 * $W") + 2))
undo_x=$(($(r "0.424 * $W") + 2))
redo_x=$((undo_x + H))
lock_x=$((W - 4 * H + 5))
learn_x=$((W - 3 * H + 5))

# 1. Hover: the help item each move leaves (id - 5135; -1 once the help fades).
cat > hover.script <<SCRIPT
wait 2500
move $logo_x 5
wait 100
dump h1.txt
move $links_x 5
wait 100
dump h2.txt
move 300 5
wait 100
dump h3.txt
move $undo_x 5
wait 100
dump h4.txt
move $redo_x 5
wait 100
dump h5.txt
move $lock_x 5
wait 100
dump h6.txt
move $learn_x 5
wait 100
dump h7.txt
move $star_x 5
wait 100
screenshot star_hover.png
dump h8.txt
move $lock_x 5
wait 100
dump h9.txt
SCRIPT
host --script hover.script --log hover.log || { grep -v "^ring" hover.log >&2; fail "the hover session failed"; }
expect=(24 25 -1 38 39 34 37 26 34)
for i in 1 2 3 4 5 6 7 8 9; do
  got=$(help_item "h$i.txt")
  [ "$got" = "${expect[$((i - 1))]}" ] || fail "move $i shows help item $got, not ${expect[$((i - 1))]}"
done
[ "$(field h2.txt bar-hover hand)" = 1 ] || fail "no pointing hand over the links strip"
[ "$(field h3.txt bar-hover hand)" = 0 ] || fail "the pointing hand stays off the links strip"
[ "$(field h9.txt bar-hover star)" = 1 ] || fail "star to lock in one move cleared the star's flag"

# 2. Clicks, with the opener replaced.
mkdir -p bin
cat > bin/xdg-open <<SCRIPT
#!/bin/sh
echo "\$#|\$1" >> "$PWD/opened.txt"
SCRIPT
chmod +x bin/xdg-open
# The session runs on the hand clock with the audio handed by the script, and the chaos seed (host
# parameter 21) is set before the first block: the chaos walk, which moves the Morph knob (host
# parameter 0) whose undo is checked below, then takes the same path in every run on any machine.
cat > clicks.script <<SCRIPT
audio pause
param 21 1
$(stopped_on_hand_clock | sed 1d)
audio run 3000
click $learn_x 5
audio run 300
dump c1.txt
click $learn_x 5
audio run 400
click $learn_x 5 left shift
audio run 600
dump c2.txt
click $learn_x 5 right
audio run 600
dump c3.txt
post engine 1059 e=17
audio run 400
param 0 0.9
audio run 600
dump c4.txt
move $undo_x 5
click $undo_x 5
audio run 100
dump c5.txt
click $lock_x 5
audio run 200
dump c6.txt
click $lock_x 5
audio run 200
dump c7.txt
click $lock_x 5
audio run 200
dump c8.txt
click $lock_x 5 right
audio run 200
dump c9.txt
click 5 5
audio run 200
dump c10.txt
click $links_x 5
wait openers
click $links_x 5 right
wait openers
SCRIPT
PATH="$PWD/bin:$PATH" host --script clicks.script --log clicks.log ||
  { grep -v "^ring" clicks.log >&2; fail "the clicks session failed"; }
[ "$(field c1.txt bar-flags learn)" = 1 ] || fail "a plain click did not switch MIDI learn on"
grep -q "^ring editor->engine code=1020 .* e=1 " clicks.log || fail "MIDI learn on did not reach the engine"
[ "$(field c2.txt bar-flags keep)" = 1 ] && [ "$(field c2.txt bar-flags learn)" = 0 ] ||
  fail "Shift-click did not set keep (or changed learn)"
[ "$(field c3.txt bar-flags keep)" = 0 ] || fail "a right click did not clear keep"
[ "$(grep -c "^ring editor->engine code=1023 " clicks.log)" = 2 ] || fail "not two keep posts"
grep -q "^ring editor->engine code=1023 .* e=1 " clicks.log && grep -q "^ring editor->engine code=1023 .* e=0 " clicks.log ||
  fail "keep posts are not e=1 then e=0"
# The undo brings back the value the Morph knob showed when the change began (c3), which the walk
# has taken away from the host parameter's 0.5. The walk stands between runs, so the store takes the
# engine's value at the end of the run before; the knob shows it as fed up to 6 ms earlier.
shown=$(awk '$1 == "element" && $2 == 17 { print $11 }' c3.txt)
changed=$(awk '$1 == "host-param" && $2 == 0 { print $3 }' c4.txt)
undone=$(awk '$1 == "host-param" && $2 == 0 { print $3 }' c5.txt)
awk -v s="$shown" 'BEGIN { exit !(s - 0.5 > 0.1 || 0.5 - s > 0.1) }' || fail "the walk left the Morph knob at $shown"
awk -v a="$shown" -v b="$undone" -v c="$changed" 'BEGIN { d = a - b; exit !(d < 0.001 && d > -0.001 && c > 0.85) }' ||
  fail "undo brought $undone back, not the $shown the knob showed (changed to $changed)"
[ "$(field c4.txt bar-flags undo) $(field c4.txt bar-flags redo)" = "1 0" ] || fail "undo icon not lit after the stored change"
[ "$(field c5.txt bar-flags undo) $(field c5.txt bar-flags redo)" = "0 1" ] || fail "icons do not follow the undo"
grep -q "^ring editor->engine code=1062 .* a=-1 b=-1 c=-1 d=-1 " clicks.log || fail "no 1062"
for k in 6:1 7:2 8:0 9:2; do
  [ "$(field "c${k%%:*}.txt" bar-flags lock)" = "${k##*:}" ] || fail "lock state after click ${k%%:*} is not ${k##*:}"
done
[ "$(field c10.txt panel-state about)" = 1 ] || fail "the logo did not open the about view"
[ "$(cat opened.txt)" = "1|https://torv-audio.example/
1|https://torv-audio.example/videos/" ] || { cat opened.txt >&2; fail "the links did not start the opener with one address each"; }

# 3. The favourite star on the unedited INIT preset (on, then off), then on an edited one. The
# list's tag is read back from the file by the cache, so it shows what the file holds.
init="$presets/INIT.txt"
[ -f "$init" ] || fail "no INIT preset"
tail_of() { python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); print(d[d.rfind(b":END") + 4:].decode())' "$1"; }
head_of() { python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); sys.stdout.buffer.write(d[:d.rfind(b":END")])' "$1"; }
head_of "$init" > head0.bin
tail0=$(tail_of "$init")
case "$tail0" in "INIT("??0")") ;; *) fail "INIT's tail is $tail0" ;; esac
tag0=${tail0:5:2}
cat > star.script <<SCRIPT
wait 2500
move $star_x 5
click $star_x 5
wait 300
dump s1.txt
click $star_x 5
wait 300
dump s2.txt
SCRIPT
host --script star.script --log star.log || fail "the star session failed"
[ "$(field s1.txt bar-flags favorite) $(field s2.txt bar-flags favorite)" = "1 0" ] || fail "the bar's favourite flag"
grep -q "^bar-item [0-9]* \"INIT(${tag0}1)\"" s1.txt || { grep "^bar-item" s1.txt | head -3 >&2; fail "the tag did not go to ${tag0}1"; }
grep -q "^bar-item [0-9]* \"INIT(${tag0}0)\"" s2.txt || fail "the tag did not come back to ${tag0}0"
grep -q '^bar-state preset "INIT" ' s1.txt && grep -q '^bar-state preset "INIT" ' s2.txt || fail "the selection moved off INIT"
[ "$(grep -c "^ring editor->engine code=1035 " star.log)" = 2 ] || fail "not two 1035 posts"
cmp -s head0.bin <(head_of "$init") || fail "the bytes before :END changed"
[ "$(tail_of "$init")" = "$tail0" ] || fail "the tail is not back to $tail0"
cat > star2.script <<SCRIPT
wait 2500
command 5078
wait 100
move $star_x 5
click $star_x 5
wait 300
dump s3.txt
answer 1
wait 300
SCRIPT
host --script star2.script --log star2.log || fail "the edited star session failed"
grep -q 'Save Favorite Preset ?' s3.txt || fail "no save question for an edited favourite"
grep -q "^ring editor->engine code=1011 .* e=1 f=1 g=1 " star2.log || fail "no silent save of the edited favourite"
grep -q "^ring editor->engine code=1030 " star2.log && grep -q "^ring editor->engine code=1034 .* e=0 " star2.log ||
  fail "no name or unedited post after the save"
[ -f "$init" ] || fail "the favourite's file was deleted"

# 4. Factory presets: Shift installs missing ones and keeps edited ones; Alt restores exactly them.
ls "$presets" > factory.txt
edited="$presets/CHAOS MIDI.txt"
printf 'edited' >> "$edited"
cp "$edited" edited.bin
rm "$presets/CHAOS SLOW Level 1dB.txt"
cat > install.script <<SCRIPT
wait 2500
click 5 5 left shift
wait 200
dump i1.txt
answer 1
wait 300
dump i2.txt
answer 1
wait 1500
SCRIPT
host --script install.script --log install.log || fail "the install session failed"
grep -q 'Install New Factory Presets ?' i1.txt || fail "no install question"
grep -q 'factory preset have been installed\.' i2.txt || fail "no Done box after installing"
grep -q "^ring editor->engine code=1071 .* a=-1 b=-1 c=-1 d=-1 " install.log || fail "no 1071"
cmp -s edited.bin "$edited" || fail "the edited factory preset was overwritten"
[ -f "$presets/CHAOS SLOW Level 1dB.txt" ] || fail "the deleted factory preset did not come back"

mkdir -p "$presets/Pack"
cp "$init" "$presets/Mine.txt"
cp "$init" "$presets/Pack/Song.txt"
digest() { (cd "$presets" && find . -type f -print0 | sort -z | xargs -0 md5sum | md5sum); }
d0=$(digest)
cat > restore.script <<SCRIPT
wait 2500
click 5 5 left alt
wait 200
dump r1.txt
answer 0
wait 300
dump r2.txt
SCRIPT
host --script restore.script --log restore.log || fail "the cancelled restore session failed"
grep -q 'Restore Factory Presets ?' r1.txt || fail "no restore question"
[ "$(digest)" = "$d0" ] || fail "Cancel changed the presets folder"
grep -q "code=1071" restore.log && fail "Cancel posted 1071"
sed -i 's/^answer 0$/answer 1/' restore.script
echo 'answer 1' >> restore.script
echo 'wait 1500' >> restore.script
host --script restore.script --log restore.log || fail "the restore session failed"
grep -q 'factory preset have been re-installed\.' r2.txt || fail "no Done box after restoring"
ls "$presets" > restored.txt
diff factory.txt restored.txt >&2 || fail "the presets folder does not hold exactly the factory presets"

# 5. Reference pictures of the bar's rows, idle and busy, on the script's clock. With the audio
# stopped each tick hands the bar's posts to the engine and takes its answers to the last ones, and
# an answer can start a fade (MIDI learn going off, the lock taken off by it); so each picture
# follows three long advances, however many real-clock ticks the waits held: the exchange ends
# within them and the fades it started end too.
cat > pictures.script <<SCRIPT
audio pause
clock manual
wait 300
advance 4000
advance 1000
advance 1000
wait 100
screenshot idle.png
dump idle.txt
click $learn_x 5
click $learn_x 5 left shift
move $star_x 5
click $star_x 5
command 5121 preset_bar
answer 1
wait 100
click $lock_x 5 right
move 300 30
advance 1000
advance 1000
advance 1000
wait 100
screenshot busy.png
dump busy.txt
click $learn_x 5
move $undo_x 5
advance 1000
advance 1000
advance 1000
wait 100
screenshot learn.png
dump learn.txt
SCRIPT
host --script pictures.script --log pictures.log || { grep -v "^ring" pictures.log >&2; fail "the pictures session failed"; }
[ "$(field busy.txt bar-flags lock) $(field busy.txt bar-flags keep) $(field busy.txt bar-flags favorite) $(field busy.txt bar-flags autosave)" = "2 1 1 1" ] ||
  { grep "^bar-flags" busy.txt >&2; fail "the busy state is not lock USER, keep, favourite and auto-save"; }
meters=$(awk '$1 == "component" && $2 ~ /preset_bar\/(input|output)_meter$/ { print $3 "," $4 "," $5 "," $6 }' idle.txt)
[ "$(field learn.txt bar-flags learn) $(field learn.txt bar-flags lock)" = "1 0" ] || fail "MIDI learn did not take the lock off"
for name in idle busy learn; do
  python3 "$here/png_rows.py" "$name.png" 0 "$H" "preset_bar_$name.png" || fail "no bar rows in $name.png"
  if [ -n "${TESSMAR_UPDATE_REFERENCE:-}" ]; then
    cp "preset_bar_$name.png" "$TESSMAR_UPDATE_REFERENCE/"
  fi
  # shellcheck disable=SC2086
  differ=$(python3 "$here/png_diff.py" "preset_bar_$name.png" "$here/reference/preset_bar_$name.png" $meters --tolerance=8)
  [ "$differ" -le 150 ] || fail "$name: $differ pixels differ from the reference picture"
done
cmp -s preset_bar_idle.png preset_bar_busy.png && fail "the busy bar looks idle"
echo "preset bar controls: ok"

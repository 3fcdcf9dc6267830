#!/usr/bin/env bash
# Files dragged onto the editor in tessmar-editor-host: which names give a hint, the hints while
# files hover, an update archive installed with its readme, archives that would write elsewhere, and
# a preset copied and loaded. The archives are built here.
#   file_drops_test.sh EDITOR_HOST XVFB_TEST TEST_ZIP
# shellcheck source=host_test_setup.sh
. "$(dirname "$0")/host_test_setup.sh"
zip=$3
plugin="$HOME/.config/TORV Audio/TORV Tessmar"

host() { XVFB_SCREEN=2560x1415x24 "$xvfb" "$tool" "$@"; }
expect_line() { grep -qxF -- "$2" "$1" || { cat "$1" >&2; fail "$1 lacks: $2"; }; }

# The archives and files to drop.
printf 'new plug-in' > plugin.bin
printf 'Fixes the meters.' > readme.txt
"$zip" "TORV Tessmar_UPDATE_123.zip" "Tessmar/plugin.bin=plugin.bin" \
  "TORV Tessmar_UPDATE_123_ReadMe.txt=readme.txt"
"$zip" "TORV Tessmar_UPDATE_150.zip" "fine.bin=plugin.bin" "../escaped.bin=plugin.bin"
printf 'pack' > "TORV Tessmar_PACK_Drums.zip"
printf 'my notes' > notes.txt
printf 'MThd' > groove.mid

# Names the drag is judged by: each hovers alone (or with a second file) and the dump shows the hint
# it gives, "-" for none. A text of another device is refused without Shift.
printf 'TORV Other_PRESET:AAAA' > "Other device.txt"
table=(
  "TORV Tessmar_UPDATE_100.zip|-"
  "TORV Tessmar_UPDATE_101.zip|update 101"
  "TORV Tessmar_UPDATE_199.zip|update 199"
  "TORV Tessmar_UPDATE_200.zip|-"
  "TORV Tessmar_UPDATE_123.ZIP|-"
  "torv tessmar_UPDATE_123.zip|-"
  "Copy of TORV Tessmar_PACK_Drums.zip|-"
  "Other device.txt|-"
)
: > table.script
printf 'audio pause\nclock manual\nadvance 2000\n' >> table.script
for i in "${!table[@]}"; do
  name=${table[$i]%|*}
  [ -e "$name" ] || : > "$name"
  printf 'file enter 700 200 "%s"\ndump table_%d.txt\nfile exit\n' "$name" "$i" >> table.script
done
printf 'file enter 700 200 "TORV Tessmar_UPDATE_150.zip" "TORV Tessmar_UPDATE_101.zip"\ndump table_two.txt\nfile exit\n' >> table.script
host --script table.script --log table.log || { cat table.log >&2; fail "the name table session failed"; }
hint() { awk '$1 == "drop-hints" { if ($3 != -1) print "update " $3; else if ($5 == 1) print "pack " $6; else if ($8 == 1) print "preset " $9; else print "-"; exit }' "$1"; }
for i in "${!table[@]}"; do
  [ "$(hint "table_$i.txt")" = "${table[$i]#*|}" ] || fail "${table[$i]%|*}: hint $(hint "table_$i.txt")"
done
[ "$(hint table_two.txt)" = "-" ] || fail "two files gave a hint"

# 1. Hints while files hover: the update's code, a pack's name, a text with Shift only; a MIDI file
# shows none. The exit clears them. Then the update is dropped and its box shown.
cat > hints.script <<'SCRIPT'
audio pause
clock manual
advance 2000
file enter 700 200 "TORV Tessmar_UPDATE_123.zip"
dump update.txt
file exit
dump exit.txt
file enter 700 200 "TORV Tessmar_PACK_Drums.zip"
dump pack.txt
file exit
file enter 700 200 notes.txt
dump noshift.txt
file exit
file enter 700 200 mods=shift notes.txt
dump shift.txt
file exit
file enter 700 200 groove.mid
dump midi.txt
file exit
file enter 700 200 "TORV Tessmar_UPDATE_123.zip"
file drop 700 200 "TORV Tessmar_UPDATE_123.zip"
wait 300
dump installed.txt
screenshot installed.png screen
answer 1
wait 100
file drop 700 200 "TORV Tessmar_UPDATE_150.zip"
wait 300
dump refused.txt
answer 1
SCRIPT
host --script hints.script --log hints.log || { grep -v "^ring" hints.log >&2; fail "the hint session failed"; }
none='drop-hints update -1 pack 0 "" preset 0 ""'
expect_line update.txt 'drop-hints update 123 pack 0 "" preset 0 ""'
expect_line exit.txt "$none"
expect_line pack.txt 'drop-hints update -1 pack 1 "Drums" preset 0 ""'
expect_line noshift.txt "$none"
expect_line shift.txt 'drop-hints update -1 pack 0 "" preset 1 "notes"'
expect_line midi.txt "$none"
expect_line installed.txt "$none"
expect_line installed.txt 'box "New update Successfully installed" "Fixes the meters.\n\nPlease save and reload your project to apply changes.\n\n"'
[ "$(cat "$plugin/Updates/Tessmar/plugin.bin")" = "new plug-in" ] || fail "the update's file is not in Updates"
[ ! -e "$plugin/Updates/TORV Tessmar_UPDATE_123_ReadMe.txt" ] || fail "the readme was kept"
expect_line refused.txt 'box "Couldn'"'"'t Install update" "Update couldn'"'"'t be Installed (the archive uses names that lead outside its folder, which is not supported), Please download it again."'
[ ! -e "$plugin/escaped.bin" ] && [ ! -e "$plugin/Updates/fine.bin" ] || fail "the refused archive wrote files"

# 2. A preset of this device dropped from elsewhere: copied into "Presets", loaded by its full path
# and named. The factory "INIT.txt" of the first run stands in for a preset from another machine.
cp "$plugin/Presets/INIT.txt" "Dropped Lead.txt"
cat > preset.script <<'SCRIPT'
wait 300
file enter 700 200 "Dropped Lead.txt"
dump preset_hint.txt
file drop 700 200 "Dropped Lead.txt"
wait 300
dump preset_dropped.txt
SCRIPT
host --script preset.script --log preset.log || { grep -v "^ring" preset.log >&2; fail "the preset session failed"; }
expect_line preset_hint.txt 'drop-hints update -1 pack 0 "" preset 1 "Dropped Lead"'
cmp -s "Dropped Lead.txt" "$plugin/Presets/Dropped Lead.txt" || fail "the preset was not copied into Presets"
grep -qF "ring editor->engine code=1010 flag=1 active=1 a=0 b=0 c=0 d=0 e=0 f=0 g=0 h=0 v1=0 v2=0 v3=0 v4=0 payload=0 text=\"$plugin/Presets/Dropped Lead.txt\"" preset.log ||
  { grep "code=1010" preset.log >&2; fail "no 1010 with the copy's path"; }
grep -q 'ring editor->engine code=1030 .* text="Dropped Lead"' preset.log || fail "no 1030 with the preset's name"
grep -q "^box " preset_dropped.txt && fail "a box after the preset's drop"
expect_line preset_dropped.txt "$none"

# 3. A pack that declares more than any pack holds: seventeen zero-filled presets of 16 MiB each
# (each within its own cap, 272 MiB in all, a few hundred KB packed). The drop shows the refusal box
# and writes nothing: no pack folder, no large file anywhere.
entries=()
for i in $(seq 1 17); do
  truncate -s 16M "zeros$i.txt"
  entries+=("Huge/$i.txt=zeros$i.txt")
done
"$zip" "TORV Tessmar_PACK_Huge.zip" "${entries[@]}"
rm -f zeros*.txt
cat > huge.script <<'SCRIPT'
wait 300
file enter 700 200 "TORV Tessmar_PACK_Huge.zip"
dump huge_hint.txt
file drop 700 200 "TORV Tessmar_PACK_Huge.zip"
wait 300
dump huge.txt
screenshot huge.png screen
answer 1
wait 100
dump huge_closed.txt
SCRIPT
host --script huge.script --log huge.log || { grep -v "^ring" huge.log >&2; fail "the huge pack session failed"; }
expect_line huge_hint.txt 'drop-hints update -1 pack 1 "Huge" preset 0 ""'
grep -qF 'box "Something went wrong when extracting." "Extraction went wrong when trying to unzip to: \n\n'"$plugin"'/Presets/Huge/\n\n' huge.txt &&
  grep -qF 'Error Code:6"' huge.txt || { grep "^box" huge.txt >&2; fail "no refusal box for the huge pack"; }
grep -q "^box " huge_closed.txt && fail "the refusal box stayed"
[ ! -e "$plugin/Presets/Huge" ] || fail "the huge pack left its folder"
[ -z "$(find "$HOME" -type f -size +1M ! -name "TORV Tessmar_PACK_Huge.zip")" ] || fail "the huge pack wrote a large file"

echo "file drops: ok"

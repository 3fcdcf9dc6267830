#!/usr/bin/env bash
# A preset save that cannot be written, met as a user meets it in tessmar-editor-host: a knob is
# turned (the bar shows the preset edited), the save tile is clicked and a name typed. A folder
# already has that name, and then a name of 260 characters is longer than the file system allows:
# each time the box says why, the bar keeps its edited mark, nothing is listed or left on disk, and a
# reopened editor still shows the preset the engine had, edited.
# The pictures are written to the run folder (kept in TESSMAR_KEEP_SHOTS when set).
#   preset_save_failure_test.sh EDITOR_HOST XVFB_TEST
# shellcheck source=host_test_setup.sh
. "$(dirname "$0")/host_test_setup.sh"

host() { XVFB_SCREEN=2560x1415x24 "$xvfb" "$tool" "$@"; }
centre() { awk -v c="component $2" '$1 " " $2 == c { print int($3 + $5 / 2), int($4 + $6 / 2); exit }' "$1"; }
bar_state() { grep '^bar-state ' "$1"; }

plugin="$HOME/.config/TORV Audio/TORV Tessmar"
presets="$plugin/Presets"
mkdir -p "$presets/New Song.txt" # a folder where the new preset would go
long_name=$(printf 'x%.0s' $(seq 1 260))

printf 'wait 4000\npanel-fixture\nwait 300\ndump init.txt\n' > init.script
host --script init.script --log init.log --size 1200x600 || { grep -v "^ring" init.log >&2; fail "the opening failed"; }
read -r sx sy < <(centre init.txt editor/frame/preset_bar/save_tile)
read -r px py pw ph < <(awk '$1 == "panel" { print $2, $3, $4, $5; exit }' init.txt)
read -r kx ky kw kh < <(awk '$1 == "element" && $2 == 4 { print $6, $7, $8, $9; exit }' init.txt)
[ -n "${sx:-}" ] && [ -n "${kx:-}" ] || fail "the save tile or the fixture's knob is not in the dump"
at() { awk -v o="$1" -v s="$2" -v f="$3" -v w="$4" 'BEGIN { printf "%d", o + s * (f + w / 2) }'; }
knob_x=$(at "$px" "$pw" "$kx" "$kw")
knob_y=$(at "$py" "$ph" "$ky" "$kh")
shown=$(bar_state init.txt | sed -E 's/^bar-state preset "([^"]*)".*/\1/')

save_as() {
  echo "click $sx $sy"
  echo "wait 300"
  echo "$1" | fold -w1 | while read -r c; do [ "$c" = "" ] && echo "key space" || echo "key $c"; done
  echo "key return"
  echo "wait 1500"
}
{
  echo "wait 4000"
  echo "panel-fixture"
  echo "wait 300"
  echo "drag $knob_x $knob_y $knob_x $((knob_y - 80)) 8"
  echo "wait 300"
  echo "dump edited.txt"
  save_as "New Song"
  echo "screenshot folder_box.png screen"
  echo "dump folder_box.txt"
  echo "answer 1"
  echo "wait 500"
  echo "screenshot after_folder.png"
  echo "dump after_folder.txt"
  save_as "$long_name"
  echo "screenshot long_box.png screen"
  echo "dump long_box.txt"
  echo "answer 1"
  echo "wait 500"
  echo "dump after_long.txt"
  echo "reopen"
  echo "wait 1000"
  echo "screenshot reopened.png"
  echo "dump reopened.txt"
} > failure.script
host --script failure.script --log failure.log --size 1200x600 ||
  { grep -v "^ring" failure.log >&2; fail "the session failed"; }
if [ -n "${TESSMAR_KEEP_SHOTS:-}" ]; then
  mkdir -p "$TESSMAR_KEEP_SHOTS"
  cp ./*.png ./*.txt failure.log "$TESSMAR_KEEP_SHOTS/"
fi

bar_state edited.txt | grep -q ' edited 1 ' || { bar_state edited.txt >&2; fail "the turned knob did not mark the preset edited"; }

# The bar asked for both saves; the engine answered each with the failure, never with a new preset.
grep -q "^ring editor->engine code=1011 .*text=\"$presets/New Song.txt\"" failure.log || fail "no save of New Song"
grep -q "^ring editor->engine code=1011 .*text=\"$presets/xxxxxxxxxxxxxxxxxxxx" failure.log || fail "no save of the long name"
[ "$(grep -c '^ring engine->editor code=541 ' failure.log)" = 2 ] || { grep 'code=54' failure.log >&2; fail "not two save failures"; }
grep -qE '^ring engine->editor code=50[78] ' failure.log && fail "the engine reported a preset it did not write"

# The boxes say why; the edited mark comes back after each.
grep -q '^box "Failed to Save..." "There was an error saving this file, a folder already has this name.(error 7)"' folder_box.txt ||
  { grep "^box" folder_box.txt >&2; fail "no box for the folder"; }
grep -q '^box "Failed to Save..." "There was an error saving this file, the name is too long for this disk.(error 7)"' long_box.txt ||
  { grep "^box" long_box.txt >&2; fail "no box for the long name"; }
for d in after_folder.txt after_long.txt; do
  bar_state "$d" | grep -q "^bar-state preset \"$shown\" .* edited 1 " || { bar_state "$d" >&2; fail "$d: not the edited $shown"; }
done

# Nothing on disk or in the list: the folder stays a folder, no long file, no temporary file.
[ -d "$presets/New Song.txt" ] || fail "the folder at the path is gone"
[ ! -e "$presets/$long_name.txt" ] || fail "a file with the long name exists"
[ -z "$(find "$presets" -name '.*' -print)" ] || { find "$presets" -name '.*' >&2; fail "temporary files left behind"; }
grep -q "New Song" "$plugin/Preferences/presets_cache.json" && fail "the cache lists New Song"
grep -q "xxxxxxxxxxxxxxxxxxxx" "$plugin/Preferences/presets_cache.json" && fail "the cache lists the long name"
grep -q '^bar-item .*New Song' after_long.txt && fail "the list shows New Song"

# The engine kept its preset's name and edited flag: a new editor shows them.
bar_state reopened.txt | grep -q "^bar-state preset \"$shown\" .* edited 1 " ||
  { bar_state reopened.txt >&2; fail "the reopened editor does not show the edited $shown"; }
echo "preset save failure: ok ($shown kept, edited)"

#!/usr/bin/env bash
# The preset bar's commands in tessmar-editor-host on a fresh HOME, driven as a user would: a click on
# the save tile and a typed name save "My Lead"; the same name again asks "Replace Preset ?"; a right
# click moves the preset into a pack; a Shift click asks "Delete Preset ?" and moves the file into the
# trash; clicks on the meters switch the meter mode; the help and gear buttons post the panel states;
# the auto-save question is answered with Return; a reopened editor shows the panel it was left with,
# and no auto-save session. Posts are read from the ring log and files on disk.
# The boxes' pictures are written to the run folder (kept in TESSMAR_KEEP_SHOTS when set).
#   preset_commands_test.sh EDITOR_HOST XVFB_TEST
# shellcheck source=host_test_setup.sh
. "$(dirname "$0")/host_test_setup.sh"

host() { XVFB_SCREEN=2560x1415x24 "$xvfb" "$tool" "$@"; }
# The centre of a component named by its path in a dump (the bar lies at the editor's top left).
centre() { awk -v c="component $2" '$1 " " $2 == c { print int($3 + $5 / 2), int($4 + $6 / 2); exit }' "$1"; }
# Ring posts from the editor to the engine with this code, in order.
posts() { grep "^ring editor->engine code=$2 " "$1" || true; }

plugin="$HOME/.config/TORV Audio/TORV Tessmar"
presets="$plugin/Presets"
mkdir -p "$presets/PackB"

printf 'wait 4000\ndump init.txt\n' > init.script
host --script init.script --log init.log --size 1200x600 || { grep -v "^ring" init.log >&2; fail "the opening failed"; }
read -r sx sy < <(centre init.txt editor/frame/preset_bar/save_tile)
read -r ix iy < <(centre init.txt editor/frame/preset_bar/input_meter)
read -r hx hy < <(centre init.txt editor/frame/preset_bar/help_button)
read -r gx gy < <(centre init.txt editor/frame/preset_bar/preferences_button)
[ -n "$sx" ] && [ -n "$ix" ] && [ -n "$hx" ] && [ -n "$gx" ] || fail "the bar's children are not in the dump"

type_name() { for k in M y space L e a d; do echo "key $k"; done; echo "key return"; }
{
  echo "wait 4000"
  echo "click $sx $sy"
  echo "wait 300"
  echo "screenshot naming.png"
  type_name
  echo "wait 1500"
  echo "dump saved.txt"
  # The same name again: the question, then OK.
  echo "click $sx $sy"
  echo "wait 300"
  type_name
  echo "wait 500"
  echo "screenshot replace.png screen"
  echo "dump replace.txt"
  echo "answer 1"
  echo "wait 1500"
  # Into the pack: hovering the tile lists the packs, the right click opens the menu.
  echo "pointer $sx $sy"
  echo "move $sx $sy"
  echo "wait 200"
  echo "click $sx $sy right"
  echo "wait 500"
  echo "screenshot move_menu.png screen"
  echo "menu \"Move To PackB\""
  echo "wait 800"
  echo "dump moved.txt"
  # Shift on the tile: delete, after the question.
  echo "click $sx $sy left shift"
  echo "wait 500"
  echo "screenshot delete.png screen"
  echo "dump delete.txt"
  echo "answer 1"
  echo "wait 800"
  echo "dump deleted.txt"
  # The meters: In alone, then both again.
  echo "click $ix $iy"
  echo "wait 300"
  echo "screenshot meter_in.png"
  echo "dump meter_in.txt"
  echo "click $ix $iy"
  echo "wait 300"
  echo "dump meter_both.txt"
  # Help on, then the settings (the help panel gives way).
  echo "click $hx $hy"
  echo "wait 800"
  echo "screenshot help.png"
  echo "click $gx $gy"
  echo "wait 800"
  echo "screenshot settings.png"
  echo "dump settings.txt"
  # The auto-save question, answered with Return.
  echo "command 5121 preset_bar"
  echo "wait 500"
  echo "screenshot autosave.png screen"
  echo "dump autosave_box.txt"
  echo "key return"
  echo "wait 500"
  echo "dump autosave.txt"
  # A new editor: the engine kept the open panel; the auto-save session ended.
  echo "reopen"
  echo "wait 1000"
  echo "dump reopened.txt"
} > commands.script
host --script commands.script --log commands.log --size 1200x600 ||
  { grep -v "^ring" commands.log >&2; fail "the commands session failed"; }
if [ -n "${TESSMAR_KEEP_SHOTS:-}" ]; then
  mkdir -p "$TESSMAR_KEEP_SHOTS"
  cp ./*.png ./*.txt commands.log "$TESSMAR_KEEP_SHOTS/"
fi

# 1. Saved under the typed name: 1011 with a reply wanted, 1030, 1034; the file and the cache.
saves=$(posts commands.log 1011)
first=$(echo "$saves" | sed -n 1p)
[[ "$first" == *" e=1 "*" g=0 "*"text=\"$presets/My Lead.txt\""* ]] || fail "the first save: $first"
posts commands.log 1030 | grep -q 'text="My Lead"' || fail "no 1030 with the name"
[ -n "$(posts commands.log 1034)" ] || fail "no 1034"
grep -q '^bar-state preset "My Lead" ' saved.txt || { grep "^bar-state" saved.txt >&2; fail "the selector does not show My Lead"; }
grep -q '^bar-item [0-9]* "My Lead(A10)"' saved.txt || { grep "^bar-item" saved.txt >&2; fail "the list does not show the preset"; }

# 2. Replace: the question, then a save without a reply; nothing deleted by the bar.
grep -q '^box "Replace Preset ?" "My Lead already exists.\\n\\nPress '"'"'OK'"'"' to overwrite this preset ?"' replace.txt ||
  { grep "^box" replace.txt >&2; fail "no replace question"; }
second=$(echo "$saves" | sed -n 2p)
[[ "$second" == *" g=1 "*"text=\"$presets/My Lead.txt\""* ]] || fail "the replace save: $second"

# 3. Moved into the pack (the file, now in the trash, shows it): the display name renamed, the list
# follows.
[ ! -e "$presets/My Lead.txt" ] || fail "the preset is still at the top level"
tail -c 40 "$HOME/.local/share/Trash/files/My Lead.txt" | grep -q ':ENDPackB/My Lead(A10)$' ||
  fail "the display name was not renamed"
grep -q '^bar-item [0-9]* "PackB/My Lead(A10)"' moved.txt || { grep "^bar-item" moved.txt >&2; fail "the list lacks the moved preset"; }
grep -q '^bar-item [0-9]* "My Lead(A10)"' moved.txt && fail "the list still has the preset at the top level"

# 4. Delete: the question, then the file in the trash and out of the list.
grep -q '^box "Delete Preset ?" "Delete preset called PackB/My Lead ?\\n\\nClick OK to move file to trash."' delete.txt ||
  { grep "^box" delete.txt >&2; fail "no delete question"; }
[ -f "$HOME/.local/share/Trash/files/My Lead.txt" ] || fail "the file is not in the trash"
[ ! -e "$presets/PackB/My Lead.txt" ] || fail "the file is still in the pack"
grep -q "My Lead" "$plugin/Preferences/presets_cache.json" && fail "the cache still lists the deleted preset"
grep -q '^bar-item .*My Lead' deleted.txt && fail "the list still shows the deleted preset"

# 5. Meters: 1033 e=1 then e=0, and the bar's mode with them.
modes=$(posts commands.log 1033 | grep -o ' e=[0-9]* ' | tr -d ' ' | tr '\n' ,)
[ "$modes" = "e=1,e=0," ] || fail "meter posts: $modes"
grep -q ' meter-mode 1 ' meter_in.txt || fail "the In meter is not selected"
grep -q ' meter-mode 0 ' meter_both.txt || fail "the meters are not both shown again"

# 6. Panels: help on posts 1031 e=1 then 1032 e=0; the gear posts 1031 e=0 then 1032 e=1.
panels=$(grep -E "^ring editor->engine code=103[12] " commands.log | sed -E 's/.*code=([0-9]+) .* e=([0-9]+) .*/\1:\2/' | tr '\n' ,)
[ "$panels" = "1031:1,1032:0,1031:0,1032:1," ] || fail "panel posts: $panels"
grep -q ' help-open 0 .* settings-open 1 ' settings.txt || fail "the settings are not open"

# 7. Auto-save: the question with its text, Return says OK.
grep -q '^box "Start Auto-Save Session?" "Until you close the GUI, any modification made to a preset will be auto-saved when loading a new one, allowing you to make global changes more efficiently. \\n\\nThe preset browser border will turn reddish' autosave_box.txt ||
  { grep "^box" autosave_box.txt >&2; fail "no auto-save question"; }
grep -q ' autosave 1$' autosave.txt || fail "Return did not start the session"
grep -q ' settings-open 1 .* autosave 0$' reopened.txt ||
  { grep "^bar-flags" reopened.txt >&2; fail "the reopened editor lost the open panel, or kept the session"; }
echo "preset commands: ok"

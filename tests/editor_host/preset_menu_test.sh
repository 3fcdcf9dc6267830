#!/usr/bin/env bash
# The preset menu in tessmar-editor-host on a fresh HOME, opened by a click on the preset name with
# Shift held: its sections, packs (sorted, ignoring case) and options as the menu window lists them,
# the MIDI-default option writing and removing its marker, a pack entry choosing that pack's preset,
# a pack archive dropped on the editor installing into the pack folder and showing in the menu, and
# the favourites exported as a pack through the name window.
# The pictures of the open menu and the name window are tests/editor_host/reference/preset_menu_open.png
# and name_window.png (written there when TESSMAR_UPDATE_REFERENCE names a folder).
#   preset_menu_test.sh EDITOR_HOST XVFB_TEST TEST_ZIP
# shellcheck source=host_test_setup.sh
. "$(dirname "$0")/host_test_setup.sh"
zip=$3
plugin="$HOME/.config/TORV Audio/TORV Tessmar"
presets="$plugin/Presets"

host() { XVFB_SCREEN=1400x900x24 "$xvfb" "$tool" "$@"; }
preset() { mkdir -p "$(dirname "$presets/$1")"; printf 'TORV Tessmar_PRESET:AAAA:END%s' "$2" > "$presets/$1"; }
# The menu items the window lists, one per line, from a dump.
items() { grep '^menu-item ' "$1" | cut -d' ' -f2- || true; }

preset "Lead.txt" "Lead(B11)"
preset "beta/Kick.txt" "Kick(A00)"
preset "beta/Lead.txt" "Lead(A00)"
preset "Alpha/Lead.txt" "Lead(A00)"

# The list is filled from the presets folder (506), then the menu opens with Shift held.
cat > open.script <<'SCRIPT'
wait 3000
post editor 506
wait 300
click 400 24 left shift
wait 400
screenshot menu_main.png screen
dump main.txt
menu Favorites
wait 300
screenshot preset_menu_open.png screen
dump favorites.txt
SCRIPT
host --script open.script --log open.log --size 1200x600 || { grep -v "^ring" open.log >&2; fail "the menu session failed"; }
grep -q '^window .*PopupMenu\|^window ' main.txt || fail "no menu window is open"
mapfile -t main < <(items main.txt)
count=$(find "$presets" -name '*.txt' | wc -l)
expected=("All Presets ($count)" User Favorites Alpha beta Options "Export Favorite as Pack..."
  "Start/Stop Auto Save Session...")
[ "${main[*]}" = "${expected[*]}" ] || fail "main menu: ${main[*]}"
mapfile -t favourites < <(items favorites.txt)
[ "${favourites[*]: -1}" = Lead ] || fail "the favourites submenu does not list Lead: ${favourites[*]}"

# The MIDI-default option twice: the marker appears holding "On", then goes.
marker="$plugin/Preferences/midiauto.txt"
cat > midi.script <<'SCRIPT'
wait 3000
post editor 506
wait 300
click 400 24
wait 300
menu Options
wait 300
menu "Set Current MIDI Mapping as Default"
wait 300
SCRIPT
host --script midi.script --log midi1.log --size 1200x600 || { grep -v "^ring" midi1.log >&2; fail "the first MIDI session failed"; }
[ "$(cat "$marker" 2>/dev/null)" = On ] && [ "$(stat -c %s "$marker")" = 2 ] || fail "midiauto.txt does not hold On"
[ -s "$plugin/Preferences/defaultusermidimapping.dat" ] || fail "the engine did not store the default MIDI map"
host --script midi.script --log midi2.log --size 1200x600 || fail "the second MIDI session failed"
[ ! -e "$marker" ] || fail "midiauto.txt is still there"

# A pack entry: beta's Lead, though Alpha's Lead comes first in the list. A preset that does not
# load is never shown as chosen, so beta's Lead gets the data of the initial preset the plug-in wrote.
[ -f "$presets/INIT.txt" ] || fail "no initial preset"
perl -0pe 's/:END[^:]*\z/:ENDLead(A00)/' "$presets/INIT.txt" > "$presets/beta/Lead.txt"
cat > pack.script <<'SCRIPT'
wait 3000
post editor 506
wait 300
click 400 24
wait 300
menu beta
wait 300
menu Lead
wait 300
dump pack.txt
SCRIPT
host --script pack.script --log pack.log --size 1200x600 || { grep -v "^ring" pack.log >&2; fail "the pack session failed"; }
grep -q '^bar-state preset "beta/Lead" .* position 120001 ' pack.txt || { grep "^bar-state" pack.txt >&2; fail "beta's Lead"; }

# A pack archive dropped on the editor: two presets installed, the box says so, the menu lists them.
mkdir -p src
printf 'TORV Tessmar_PRESET:AAAA:ENDa(A10)' > src/a.txt
printf 'TORV Tessmar_PRESET:AAAA:ENDD(B00)' > src/D.TXT
printf 'x' > src/x
"$zip" "TORV Tessmar_PACK_Deep Bass.zip" "folder/a.txt=src/a.txt" "__MACOSX/folder/._a.txt=src/x" "._b.txt=src/x" \
  "c.wav=src/x" "D.TXT=src/D.TXT"
cat > drop.script <<SCRIPT
wait 3000
file drop 600 300 "$PWD/TORV Tessmar_PACK_Deep Bass.zip"
wait 300
dump box.txt
answer 1
wait 300
click 400 24
wait 300
menu "Deep Bass"
wait 300
dump deep.txt
SCRIPT
host --script drop.script --log drop.log --size 1200x600 || { grep -v "^ring" drop.log >&2; fail "the drop session failed"; }
grep -q 'Deep Bass PACK added !' box.txt || { grep -i box box.txt >&2; fail "no success box"; }
grep -q '2 presets added to TORV Tessmar.' box.txt || fail "the box does not count 2"
[ "$(cd "$presets/Deep Bass" && ls | sort | tr '\n' ' ')" = "D.TXT a.txt " ] || fail "the pack folder holds: $(ls "$presets/Deep Bass")"
cmp -s src/a.txt "$presets/Deep Bass/a.txt" || fail "a.txt changed on the way"
mapfile -t deep < <(items deep.txt)
[ "${deep[*]: -2}" = "a D" ] || fail "the Deep Bass submenu lists: ${deep[*]}"

# The favourites exported through the name window: the typed name loses ":", "/" and brackets, the
# favourite moves into the pack retagged, and the Desktop archive lists its entries flat.
mkdir -p "$HOME/Desktop"
cat > export.script <<'SCRIPT'
wait 3000
post editor 506
wait 300
click 400 24 left shift
wait 300
menu "Export Favorite as Pack..."
wait 400
screenshot name_window.png screen
dump name.txt
answer 1 "Live:Set/(1)"
wait 400
SCRIPT
host --script export.script --log export.log --size 1200x600 || { grep -v "^ring" export.log >&2; fail "the export session failed"; }
grep -q 'Set PACK Name...' name.txt || { grep -i box name.txt >&2; fail "no name window"; }
[ ! -e "$presets/Lead.txt" ] || fail "the favourite stayed in the presets folder"
tail_of() { sed 's/.*:END//' "$1"; }
[ "$(tail_of "$presets/LiveSet1/Lead.txt")" = "LiveSet1/Lead(B00)" ] || fail "moved tail: $(tail_of "$presets/LiveSet1/Lead.txt")"
[ "$(unzip -Z1 "$HOME/Desktop/TORV Tessmar_PACK_LiveSet1.zip")" = Lead.txt ] || fail "the Desktop archive"

if [ -n "${TESSMAR_UPDATE_REFERENCE:-}" ]; then
  cp preset_menu_open.png name_window.png "$TESSMAR_UPDATE_REFERENCE/"
fi
echo "preset menu: ok"

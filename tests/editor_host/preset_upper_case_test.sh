#!/usr/bin/env bash
# A preset file whose extension is upper case (".TXT", as an old pack or another system may leave it),
# met as a user meets it in tessmar-editor-host: the list shows it, the menu chooses it, and it loads:
# the engine is asked for that very file, no failure box shows, and the bar names the new preset.
#   preset_upper_case_test.sh EDITOR_HOST XVFB_TEST
# shellcheck source=host_test_setup.sh
. "$(dirname "$0")/host_test_setup.sh"

host() { XVFB_SCREEN=1400x900x24 "$xvfb" "$tool" "$@"; }
plugin="$HOME/.config/TORV Audio/TORV Tessmar"
presets="$plugin/Presets"

# A first opening writes the initial preset; LOUD.TXT carries its data under another name.
printf 'wait 3000\ndump first.txt\n' > first.script
host --script first.script --log first.log --size 1200x600 || { grep -v "^ring" first.log >&2; fail "the first opening failed"; }
[ -f "$presets/INIT.txt" ] || fail "no initial preset"
perl -0pe 's/:END[^:]*\z/:ENDLOUD(A00)/' "$presets/INIT.txt" > "$presets/LOUD.TXT"

cat > load.script <<'SCRIPT'
wait 3000
post editor 506
wait 300
click 400 24
wait 300
menu 1
wait 300
screenshot all_menu.png screen
dump all_menu.txt
menu LOUD
wait 1500
screenshot loaded.png
dump loaded.txt
SCRIPT
host --script load.script --log load.log --size 1200x600 || { grep -v "^ring" load.log >&2; fail "the load session failed"; }
if [ -n "${TESSMAR_KEEP_SHOTS:-}" ]; then
  mkdir -p "$TESSMAR_KEEP_SHOTS"
  cp ./*.png ./*.txt load.log "$TESSMAR_KEEP_SHOTS/"
fi

grep -q '^menu-item LOUD' all_menu.txt || { grep '^menu-item' all_menu.txt >&2; fail "the presets submenu does not list LOUD"; }
grep -q "^ring editor->engine code=1010 .*text=\"$presets/LOUD.TXT\"" load.log ||
  { grep 'code=1010' load.log >&2; fail "the engine was not asked for LOUD.TXT"; }
grep -q '^box ' loaded.txt && { grep '^box ' loaded.txt >&2; fail "a box shows after the load"; }
grep -q '^bar-state preset "LOUD" ' loaded.txt || { grep '^bar-state' loaded.txt >&2; fail "the bar does not name LOUD"; }
echo "preset upper case: ok"

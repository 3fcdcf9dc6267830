#!/usr/bin/env bash
# The preset bar in tessmar-editor-host on a fresh HOME: after the opening cover has cleared the
# selector reads "INIT" (the factory presets are written at start-up), with the save tile, both meters
# and the help and gear squares at the right end of a 1200-wide window. The picture is
# tests/editor_host/reference/preset_bar_init.png (written there when TESSMAR_UPDATE_REFERENCE names a
# folder).
#   preset_bar_test.sh EDITOR_HOST XVFB_TEST
# shellcheck source=host_test_setup.sh
. "$(dirname "$0")/host_test_setup.sh"

host() { XVFB_SCREEN=2560x1415x24 "$xvfb" "$tool" "$@"; }
# x y w h of a component named by its path in a dump.
bounds() { awk -v c="component $2" '$1 " " $2 == c { print $3, $4, $5, $6; exit }' "$1"; }

# The bar four seconds after opening.
printf 'wait 4000\nscreenshot preset_bar_init.png\ndump init.txt\n' > init.script
host --script init.script --log init.log --size 1200x600 || { grep -v "^ring" init.log >&2; fail "the opening session failed"; }
grep -q '^bar-state preset "INIT" displayed "INIT" edited 0 ' init.txt || { grep "^bar" init.txt >&2; fail "the selector does not read INIT"; }
read -r bx by bw bh < <(bounds init.txt editor/frame/preset_bar)
[ "$bw" = 1200 ] || fail "the bar is not as wide as the editor"
[ "$(bounds init.txt editor/frame/preset_bar/preferences_button)" = "$((bw - bh)) 0 $bh $bh" ] ||
  fail "the gear is not the square at the right end"
[ "$(bounds init.txt editor/frame/preset_bar/help_button)" = "$((bw - 2 * bh)) 0 $bh $bh" ] ||
  fail "the help button is not the square left of the gear"
for part in preset_selector save_tile input_meter output_meter; do
  [ -n "$(bounds init.txt "editor/frame/preset_bar/$part")" ] || fail "$part is not shown"
done

if [ -n "${TESSMAR_UPDATE_REFERENCE:-}" ]; then
  cp preset_bar_init.png "$TESSMAR_UPDATE_REFERENCE/"
fi

echo "preset bar: ok"

#!/usr/bin/env bash
# The settings panel in tessmar-editor-host, driven as a user would: the gear opens it, a click on
# "MouseWheel (MW)" sends the preference to the engine, which writes its file and answers; a
# reopened editor shows the toggle as it was left, with the panel still open. The picture of the
# open panel with its five toggles is tests/editor_host/reference/settings_panel_open.png (written
# there when TESSMAR_UPDATE_REFERENCE names a folder).
#   settings_test.sh EDITOR_HOST XVFB_TEST
# shellcheck source=host_test_setup.sh
. "$(dirname "$0")/host_test_setup.sh"
prefs="$HOME/.config/TORV Audio/TORV Tessmar/Preferences"

host() { XVFB_SCREEN=2560x1415x24 "$xvfb" "$tool" "$@"; }
# The centre of a component named by its path in a dump.
centre() { awk -v c="component $2" '$1 " " $2 == c { print int($3 + $5 / 2), int($4 + $6 / 2); exit }' "$1"; }
# The state digit of option $2 on the dump's settings line.
toggle() { awk -v i="$2" '$1 == "settings" { print substr($NF, i + 1, 1); exit }' "$1"; }

# Where the gear is, then where the toggle is once the gear's panel has slid fully open.
printf 'wait 300\ndump layout.txt\n' > layout.script
host --script layout.script --log layout.log || fail "the layout session failed"
gear=$(centre layout.txt editor/frame/preset_bar/preferences_button)
[ -n "$gear" ] || { cat layout.txt >&2; fail "no gear in the dump"; }
grep -q "^settings gear-open 0 shown 0 " layout.txt || fail "the panel is shown before the gear opened it"
printf 'wait 300\nclick %s\nwait 600\ndump open.txt\n' "$gear" > open.script
host --script open.script --log open.log || fail "the opening session failed"
grep -q "^settings gear-open 1 shown 1 " open.txt || { cat open.txt >&2; fail "the gear did not show the panel"; }
option=$(centre open.txt editor/frame/preset_bar/settings_panel/option_7)
[ -n "$option" ] || { cat open.txt >&2; fail "MouseWheel (MW) is not shown"; }
for hidden in 0 1 2 3 4 5 6 8 9 11 12 14 15 16 17 20 21 22 23; do
  grep -q "^component editor/frame/preset_bar/settings_panel/option_$hidden " open.txt && fail "option $hidden is shown"
done
for shown in 7 10 13 18 19; do
  grep -q "^component editor/frame/preset_bar/settings_panel/option_$shown " open.txt || fail "option $shown is hidden"
done
[ "$(toggle open.txt 7)" = 0 ] || fail "MouseWheel (MW) starts on"

# A click on the toggle: 1005 to the engine, the file written, 573 back to the editor with the state;
# a reopened editor shows the toggle on.
cat > click.script <<SCRIPT
wait 300
click $gear
wait 200
click $option
wait 600
dump clicked.txt
reopen
wait 300
dump reopened.txt
SCRIPT
host --script click.script --log click.log || { grep -v "^ring" click.log >&2; fail "the click session failed"; }
grep -q "^ring editor->engine code=1005 flag=1 active=1 a=0 b=0 c=0 d=0 e=7 f=1 g=0 " click.log ||
  { grep "code=1005" click.log >&2; fail "no 1005 for option 7 on"; }
[ "$(grep -c "^ring editor->engine code=1005 " click.log)" = 1 ] || fail "more than one 1005"
grep -q "^ring engine->editor code=573 .* e=7 f=1 " click.log || { grep "code=573" click.log >&2; fail "no 573 back"; }
[ "$(cat "$prefs/MouseWheel.txt")" = "ON" ] || fail "MouseWheel.txt does not read ON"
[ "$(toggle clicked.txt 7)" = 1 ] || fail "the toggle is not on after the click"
grep -Eq "^frame-preferences [01]{7}1" clicked.txt || { grep "^frame-pref" clicked.txt >&2; fail "573 did not reach the frame"; }
# The engine keeps the open panel (1032) for the next editor.
grep -q "^ring editor->engine code=1032 .* e=1 " click.log || fail "no 1032 for the open settings"
grep -q "^settings gear-open 1 shown 1 " reopened.txt || { grep "^settings" reopened.txt >&2; fail "the reopened editor lost the open settings"; }
[ "$(toggle reopened.txt 7)" = 1 ] || fail "the reopened editor shows the toggle off"

# The open panel at rest, on the manual clock: the toggle's box is filled white, and the picture. The
# click reaches the bar through the message loop before the clock moves the panel's slide.
box_x=$(awk '/^component editor\/frame\/preset_bar\/settings_panel\/option_7 / { print $3 + int(0.2 * $6), $4 + int($6 / 2); exit }' open.txt)
cat > picture.script <<SCRIPT
audio pause
clock manual
advance 2000
wait 100
dump rest.txt
click $gear
wait 30
advance 8000
wait 100
pixel $box_x
dump picture.txt
screenshot settings_panel_open.png
SCRIPT
host --script picture.script --log picture.log || { grep -v "^ring" picture.log >&2; fail "the picture session failed"; }
grep -q "^pixel $box_x FFFFFFFF$" picture.log || { grep "^pixel" picture.log >&2; fail "the toggle's box is not white"; }
grep -q "^settings gear-open 1 shown 1 opening 1 " picture.txt || { grep "^settings" picture.txt >&2; fail "the panel's gear is not at rest"; }
# Once the save tile has arrived and the panel's gear has turned, their timers stop; the gear's own
# turns on while the pointer stays over it.
grep -qx "widget-timers save-tile 0 gear 0 settings 0" rest.txt || { grep "^widget-timers" rest.txt >&2; fail "timers run at rest"; }
grep -qx "widget-timers save-tile 0 gear 1 settings 0" picture.txt || { grep "^widget-timers" picture.txt >&2; fail "timers after the opening"; }
if [ -n "${TESSMAR_UPDATE_REFERENCE:-}" ]; then
  cp settings_panel_open.png "$TESSMAR_UPDATE_REFERENCE/settings_panel_open.png"
fi

echo "settings: ok"

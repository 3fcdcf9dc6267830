#!/usr/bin/env bash
# Posts from the engine to the visual panel in tessmar-editor-host. A value for one knob (527): the
# knob's host parameter takes it inside one begin/end gesture, and the engine gets no undo or
# value-text post back. Preferences (573): the slow animation period reaches the panel's timer, and
# the latency preference shows the restart notice as a box that leaves the editor running.
#   panel_posts_test.sh EDITOR_HOST XVFB_TEST
# shellcheck source=host_test_setup.sh
. "$(dirname "$0")/host_test_setup.sh"

host() { "$xvfb" "$tool" "$@"; }

# The first knob (type 9) the panel lists, with its host parameter.
printf 'wait 300\ndump before.txt\n' > before.script
host --script before.script --log before.log || fail "the first session failed"
read -r element param < <(awk '$1 == "element" && $4 == 9 && $12 == "host-param" && $13 >= 0 { print $2, $13; exit }' before.txt) ||
  true
[ -n "${param:-}" ] || { grep "^element " before.txt >&2; fail "no knob with a host parameter in the panel"; }
grep -q "^host-param $param 0.250000$" before.txt && fail "parameter $param already reads 0.25"

cat > set.script <<SCRIPT
wait 300
post editor 527 e=$element v1=0.25
wait 300
dump after.txt
SCRIPT
host --script set.script --log set.log || { grep -v "^ring" set.log >&2; fail "the 527 session failed"; }
grep -q "^host-param $param 0.250000$" after.txt || { grep "^host-param $param " after.txt >&2; fail "parameter $param does not read 0.25"; }
grep -q "param value index=$param value=0.250000" set.log || fail "no listener saw parameter $param at 0.25"
[ "$(grep -c "^param gesture index=$param begin" set.log)" = 1 ] || { grep "gesture" set.log >&2; fail "not one begin"; }
[ "$(grep -c "^param gesture index=$param end" set.log)" = 1 ] || { grep "gesture" set.log >&2; fail "not one end"; }
[ "$(grep -c "^param gesture" set.log)" = 2 ] || { grep "gesture" set.log >&2; fail "gestures on other parameters"; }
grep -qE "^ring editor->engine code=10(59|60|61) " set.log && { grep -E "code=10(59|60|61)" set.log >&2; fail "an undo or value-text post for a 527"; }
echo "element $element drove host parameter $param to 0.25 in one gesture"

cat > prefs.script <<SCRIPT
wait 300
post editor 573 e=13 f=0
wait 100
post editor 573 e=13 f=0
post editor 573 e=8 f=1
wait 300
dump notice.txt
answer 1
wait 100
dump answered.txt
SCRIPT
host --script prefs.script --log prefs.log || { grep -v "^ring" prefs.log >&2; fail "the preferences session failed"; }
grep -q "^panel-state .* timer 35 fast 0$" notice.txt || { grep "^panel-state" notice.txt >&2; fail "the slow period did not reach the timer"; }
grep -qF 'box "TORV Tessmar need restart." "Changing TORV Tessmar latency compensation requires a restart.' notice.txt ||
  { grep "^box" notice.txt >&2; fail "no restart notice"; }
grep -q "^box " answered.txt && fail "the notice stayed after OK"
grep -q "^panel-state .* timer 35 fast 0$" answered.txt || fail "the panel stopped after the notice"

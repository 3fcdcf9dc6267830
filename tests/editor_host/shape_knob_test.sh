#!/usr/bin/env bash
# The MORPH knob of the shape editor in tessmar-editor-host at 1200 x 800, opened on the default
# structure's first LFO generator with "Mouse Hide" on: the system pointer is put on the knob's
# centre, a scripted drag takes the knob 100 px up and lets go, and the pointer is back where the
# press was (without the knob's own restore it would stay on the knob's edge).
#   shape_knob_test.sh EDITOR_HOST XVFB_TEST
# shellcheck source=host_test_setup.sh
. "$(dirname "$0")/host_test_setup.sh"

host() { XVFB_SCREEN=1920x1080x24 "$xvfb" "$tool" --size 1200x800 "$@"; }
field() { awk -v k="$2" -v key="$3" '$1 == k { for (i = 1; i < NF; ++i) if ($i == key) { print $(i + 1); exit } }' "$1"; }

printf 'wait 300\ndump elements.txt\n' > elements.script
host --script elements.script --log elements.log || fail "the first session failed"
lfo=$(awk '$1 == "element" && $4 == 10 && $14 == "id" && /LFO/ { print $15, $16; exit }' elements.txt)
[ -n "$lfo" ] || fail "no LFO display in the element dump"
read -r lfo_lv lfo_sg <<< "$lfo"

cat > open.script <<SCRIPT
wait 300
post engine 1002 a=0 b=$lfo_lv c=0 d=$lfo_sg v2=1
wait 500
post editor 573 e=10 f=1
wait 200
dump open.txt
SCRIPT
host --script open.script --log open.log || fail "the opening session failed"
read -r kx ky kw kh <<< "$(awk '$1 == "shape-knob" { print $2, $3, $4, $5; exit }' open.txt)"
[ -n "$kh" ] && [ "$kh" -gt 20 ] || { grep "^shape" open.txt >&2; fail "no MORPH knob on screen"; }
[ "$(field open.txt shape-knob hide)" = 1 ] || fail "\"Mouse Hide\" did not reach the MORPH knob"
[ "$(field open.txt shape-knob wheel)" = 0 ] || fail "the wheel preference is on without being asked"
cx=$((kx + kw / 2))
cy=$((ky + kh / 2))
top=$((cy - 100))

cat > drag.script <<SCRIPT
wait 300
post engine 1002 a=0 b=$lfo_lv c=0 d=$lfo_sg v2=1
wait 500
post editor 573 e=10 f=1
wait 200
pointer $cx $cy
wait 100
drag $cx $cy $cx $top 10
wait 200
dump released.txt
SCRIPT
host --script drag.script --log drag.log || fail "the drag session failed"
press=$(awk '$1 == "shape-knob" { for (i = 1; i < NF; ++i) if ($i == "press") { print $(i + 1), $(i + 2); exit } }' released.txt)
[ "$press" = "$cx $cy" ] || fail "the press was taken at $press, not at $cx $cy"
[ "$(field released.txt shape-knob dragging)" = 0 ] || fail "the knob still drags after the release"
pointer=$(awk '$1 == "pointer" { print $2, $3; exit }' released.txt)
[ "$pointer" = "$cx $cy" ] || fail "the pointer is at $pointer after the release, not back at the press $cx $cy"
echo "shape knob: pointer back at $pointer after a drag to $cx $top"

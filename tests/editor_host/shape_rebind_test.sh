#!/usr/bin/env bash
# The shape editor following its generator in tessmar-editor-host: opened on the first LFO (one tile
# per shape, the current one framed, the MORPH knob shown), a morph position of 1 framing the last
# tile, a change of kind to ENV removing the knob, and another generator rebinding tiles, knob and title.
#   shape_rebind_test.sh EDITOR_HOST XVFB_TEST
# shellcheck source=host_test_setup.sh
. "$(dirname "$0")/host_test_setup.sh"

host() { XVFB_SCREEN=1920x1080x24 "$xvfb" "$tool" --size 1200x800 "$@"; }
field() { awk -v k="$2" -v key="$3" '$1 == k { for (i = 1; i < NF; ++i) if ($i == key) { print $(i + 1); exit } }' "$1"; }
current() { awk '$1 == "shape-tile" && / current 1 / { print $2 }' "$1" | tr '\n' ' '; }

printf 'wait 300\ndump elements.txt\n' > elements.script
host --script elements.script --log elements.log || fail "the first session failed"
lfo=$(awk '$1 == "element" && $4 == 10 && $14 == "id" && /LFO/ { print $15, $16; exit }' elements.txt)
other=$(awk -v l="$lfo" '$1 == "element" && $4 == 10 && $14 == "id" && ($15 " " $16) != l { print $15, $16; exit }' elements.txt)
[ -n "$lfo" ] && [ -n "$other" ] || fail "no LFO display in the element dump"
read -r lfo_lv lfo_sg <<< "$lfo"
read -r other_lv other_sg <<< "$other"

cat > session.script <<SCRIPT
wait 300
post engine 1002 a=0 b=$lfo_lv c=0 d=$lfo_sg v2=1
wait 500
dump one.txt
post editor 556 v1=1.0
wait 200
dump last.txt
post editor 565 e=3
wait 200
dump env.txt
post engine 1002 a=0 b=$other_lv c=0 d=$other_sg v2=1
wait 500
dump other.txt
SCRIPT
host --script session.script --log session.log || fail "the session failed"

n=$(field one.txt shape-strip tiles)
[ "$n" -ge 2 ] || fail "the LFO shows $n tiles"
[ "$(awk '$1 == "shape-tile"' one.txt | wc -l)" = "$n" ] || fail "not one tile per shape"
[ -n "$(current one.txt)" ] || fail "no framed tile"
[ "$(field one.txt shape-legend visible)" = 1 ] || fail "the LFO has no MORPH knob"
[ "$(current last.txt)" = "$((n - 1)) " ] || fail "morph 1 frames tile(s) $(current last.txt), not the last"
[ "$(field env.txt shape-legend visible)" = 0 ] || fail "an ENV keeps the MORPH knob"
m=$(field other.txt shape-strip tiles)
[ "$m" != "$n" ] || fail "the other generator has as many tiles ($m)"
[ "$(awk '$1 == "shape-tile"' other.txt | wc -l)" = "$m" ] || fail "stale tiles after the rebind"
[ "$(current other.txt)" != "" ] || fail "no framed tile on the other generator"
echo "PASS: $n tiles on the LFO, $m on the other generator"

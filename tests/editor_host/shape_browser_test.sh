#!/usr/bin/env bash
# The shape browser in tessmar-editor-host at 1200 x 800, shown directly over a fixture folder of
# saved morphs for the default structure's first LFO generator: the factory row, the morph grid in the
# order of "SORT.txt", both paging arrows' states, a page flip by a click on the next arrow, a new
# order picked from the sort selector's menu, and a held Shift giving the morph tiles their trash
# look. Places are read from the host's dump.
#   shape_browser_test.sh EDITOR_HOST XVFB_TEST [REFERENCE_DIR]
# shellcheck source=host_test_setup.sh
. "$(dirname "$0")/host_test_setup.sh"
reference=${3:-}

host() { XVFB_SCREEN=1920x1080x24 "$xvfb" "$tool" --size 1200x800 "$@"; }
# A field of the browser's dump line.
field() { awk -v key="$2" '$1 == "shape-browser" { for (i = 2; i < NF; ++i) if ($i == key) { print $(i + 1); exit } }' "$1"; }
# Parts of the visible morph tiles, in grid order.
visible_parts() { awk '$1 == "browser-tile" && $2 == "morph" && / visible 1 / { for (i = 4; i < NF; ++i) if ($i == "parts") print $(i + 1) }' "$1" | tr '\n' ' '; }

printf 'wait 300\ndump elements.txt\n' > elements.script
host --script elements.script --log elements.log || fail "the first session failed"
lfo=$(awk '$1 == "element" && $4 == 10 && $14 == "id" && /LFO/ { print $15, $16; exit }' elements.txt)
[ -n "$lfo" ] || fail "no LFO display in the element dump"
read -r lv sg <<< "$lfo"
open="wait 300
post engine 1002 a=0 b=$lv c=0 d=$sg v2=1
wait 600
shape-browser
wait 300"

printf '%s\ndump empty.txt\n' "$open" > empty.script
host --script empty.script --log empty.log || fail "the empty session failed"
[ "$(field empty.txt factory)" = 12 ] || fail "twelve factory shapes"
[ "$(field empty.txt morphs)" = 0 ] || fail "no morphs in an empty folder"
folder=$(find "$HOME" -type d -path '*Shapes/LFO' | head -1)
prefs=$(find "$HOME" -type d -name Preferences | head -1)
[ -n "$folder" ] && [ -n "$prefs" ] || fail "no shape or preferences folder"

# 150 morphs (more than a page of 143 at this size) of 1..5 parts (morph k has k % 5 + 1), each part a bent curve; a few rated; sorted
# by fewest parts.
python3 - "$folder" "$here" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
from morph_files import shape_file
folder = sys.argv[1]
for k in range(150):
    for part in range(k % 5 + 1):
        shape_file('%s/Morph%03d_%d.xml' % (folder, k, part), k, part)
    if k % 7 == 0:
        open('%s/Morph%03d_0.txt' % (folder, k), 'w').write(str(k % 5 + 1))
PY
printf '3' > "$prefs/SORT.txt"

cat > browse.script <<SCRIPT
$open
screenshot browser.png
dump first.txt
SCRIPT
host --script browse.script --log browse.log || fail "the browsing session failed"
[ "$(field first.txt morphs)" = 150 ] || fail "150 morphs, not $(field first.txt morphs)"
[ "$(field first.txt files)" = 450 ] || fail "450 files"
[ "$(field first.txt sort)" = 3 ] && [ "$(field first.txt sort-shown)" = 3 ] || fail "SORT.txt's order 3"
[ "$(field first.txt page)" = 0 ] || fail "page 0 first"
[ "$(field first.txt last-page)" -ge 1 ] || fail "more than one page"
[ "$(field first.txt previous)" = 0 ] && [ "$(field first.txt next)" = 1 ] || fail "only the next arrow on page 0"
[ "$(grep -c '^browser-tile factory .* visible 1 ' first.txt)" = 12 ] || fail "the factory row on screen"
parts=$(visible_parts first.txt)
[ -n "$parts" ] || fail "no morph tile on screen"
[ "$parts" = "$(echo "$parts" | tr ' ' '\n' | grep . | sort -n | tr '\n' ' ')" ] || fail "visible morphs not by fewest parts: $parts"

# The next arrow's place, from the layout's formula in the dumped browser bounds.
read -r bx by bw bh <<< "$(awk '$1 == "shape-browser" { print $2, $3, $4, $5; exit }' first.txt)"
read -r ax ay side <<< "$(awk -v w="$bw" -v h="$bh" -v f="$(awk '$1 == "shape-browser" { for (i = 2; i < NF; ++i) if ($i == "sorter") { print $(i + 2); exit } }' first.txt)" \
  'function ri(v) { return int(v + 0.5) } BEGIN { print ri(0.11415 * w), f + 0, ri(0.03 * h) }')"
# The sorter sits at the grid top; the arrows 0.005 H below it.
ay=$(( ay + (bh * 5 + 500) / 1000 ))
read -r sx sy sw sh <<< "$(awk '$1 == "shape-browser" { for (i = 2; i < NF; ++i) if ($i == "sorter") { print $(i + 1), $(i + 2), $(i + 3), $(i + 4); exit } }' first.txt)"

cat > page.script <<SCRIPT
$open
click $((bx + ax + side / 2)) $((by + ay + side / 2))
wait 100
screenshot page2.png
dump page2.txt
click $((bx + sx + sw / 2)) $((by + sy + sh / 2))
wait 300
menu 5
wait 300
dump sorted.txt
move $((bx + 20)) $((by + bh - 20)) shift
wait 100
dump trash.txt
SCRIPT
host --script page.script --log page.log || fail "the paging session failed"
[ "$(field page2.txt page)" = 1 ] || fail "the next arrow did not turn the page"
[ "$(field page2.txt previous)" = 1 ] || fail "no previous arrow on page 1"
[ "$(field sorted.txt sort)" = 4 ] || fail "MORE SHAPES not picked from the menu"
[ "$(cat "$prefs/SORT.txt")" = 4 ] || fail "SORT.txt not rewritten"
parts=$(visible_parts sorted.txt)
[ "$parts" = "$(echo "$parts" | tr ' ' '\n' | grep . | sort -rn | tr '\n' ' ')" ] || fail "visible morphs not by most parts: $parts"
[ "$(field trash.txt trash)" = 1 ] || fail "Shift held gives no trash mode"
[ "$(grep -c '^browser-tile morph .* trash 0 ' trash.txt)" = 0 ] || fail "a morph tile without its trash look"

if [ -n "$reference" ]; then cp browser.png "$reference/shape_browser.png"; fi
echo "shape browser: $(field first.txt morphs) morphs, pages $(( $(field first.txt last-page) + 1 )), visible parts $(visible_parts first.txt | cut -c1-40)..."

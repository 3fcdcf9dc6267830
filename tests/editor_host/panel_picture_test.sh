#!/usr/bin/env bash
# The visual panel of a fresh editor at 1200 x 800 in tessmar-editor-host: its picture across the
# full width under a dark grey top row, compared with tests/editor_host/reference/panel_default.png
# within a tolerance (written there when TESSMAR_UPDATE_REFERENCE names a folder).
#   panel_picture_test.sh EDITOR_HOST XVFB_TEST
# shellcheck source=host_test_setup.sh
. "$(dirname "$0")/host_test_setup.sh"
host() { XVFB_SCREEN=2560x1415x24 "$xvfb" "$tool" "$@"; }

printf 'audio pause\nclock manual\nadvance 2000\nwait 300\ndump layout.txt\n' > layout.script
host --script layout.script --size 1200x800 --log layout.log || fail "the layout session failed"
read -r px py pw ph < <(awk '$1 == "panel" { print $2, $3, $4, $5; exit }' layout.txt)
[ "$pw" = 1200 ] || { grep "^panel" layout.txt >&2; fail "the panel is not 1200 wide"; }
cat > picture.script <<SCRIPT
audio pause
clock manual
advance 2000
wait 300
pixel $((px + 5)) $py
pixel $((px + pw - 5)) $py
pixel $((px + 5)) $((py + ph - 3))
pixel $((px + pw - 5)) $((py + ph - 3))
screenshot panel_default.png
SCRIPT
host --script picture.script --size 1200x800 --log picture.log || fail "the picture session failed"
# The top row is dark grey; the picture's ground reaches both bottom corners.
grep -q "^pixel $((px + 5)) $py FF555555$" picture.log || { grep "^pixel" picture.log >&2; fail "no dark grey top row"; }
grep -q "^pixel $((px + pw - 5)) $py FF555555$" picture.log || fail "the top row stops short"
for x in $((px + 5)) $((px + pw - 5)); do
  colour=$(awk -v x="$x" -v y="$((py + ph - 3))" '$1 == "pixel" && $2 == x && $3 == y { print $4 }' picture.log)
  [ -n "$colour" ] && [ "$colour" != FF000000 ] || fail "no picture at the bottom corner $x: $colour"
done
# The panel's rows only: the bar and the curve view above it have pictures of their own.
python3 "$here/png_rows.py" panel_default.png "$py" "$ph" panel.png || fail "no panel rows in the screenshot"
reference="$here/reference/panel_default.png"
if [ -n "${TESSMAR_UPDATE_REFERENCE:-}" ]; then
  cp panel.png "$TESSMAR_UPDATE_REFERENCE/panel_default.png"
fi
# Fonts and antialiasing may move a few pixels; the picture, titles and value texts may not.
differ=$(python3 "$here/png_diff.py" panel.png "$reference")
[ "$differ" -le 2000 ] || fail "$differ pixels differ from the reference picture"
echo "panel_picture_test: passed ($differ pixels differ)"

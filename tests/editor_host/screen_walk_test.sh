#!/usr/bin/env bash
# What a new user sees, at the editor's default size on a 2560 x 1415 screen and at 1200 x 800: the
# editor as it opens, the settings panel, help on with the pointer on a few elements (the PAN LAW and
# MAIN knobs, the LFO display, the favourite star, the preset name), the shape editor with a tool's
# large caption, and its browser over a folder of saved morphs: its first page, the next page and the
# trash hint under a held Shift. Each step's screenshot is checked to exist at the window's size
# and not to be blank, and the pictures are kept in OUT_DIR (SIZE_NN_STEP.png) to be looked at.
#   screen_walk_test.sh EDITOR_HOST XVFB_TEST OUT_DIR
# shellcheck source=host_test_setup.sh
. "$(dirname "$0")/host_test_setup.sh"
out=$3
mkdir -p "$out"
rm -f "$out"/*.png
prefs="$HOME/.config/TORV Audio/TORV Tessmar/Preferences"

host_at() {
  local size=$1
  shift
  if [ "$size" = default ]; then
    # A fresh user's size: no height remembered from an earlier session.
    rm -f "$prefs/last_resized_H.txt"
    XVFB_SCREEN=2560x1415x24 "$xvfb" "$tool" "$@"
  else
    XVFB_SCREEN=1920x1080x24 "$xvfb" "$tool" --size "$size" "$@"
  fi
}
# The centre of a component named by its path in a dump.
centre() { awk -v c="component $2" '$1 " " $2 == c { print int($3 + $5 / 2), int($4 + $6 / 2); exit }' "$1"; }
# The centre of the panel element whose label starts with $2 (its rectangle is a fraction of the panel).
element() {
  awk -v label="\"$2" 'FNR == NR { if ($1 == "component" && $2 == "editor/frame/panel") { px = $3; py = $4; pw = $5; ph = $6 }; next }
    $1 == "element" && index($0, "label " label) { print int(px + ($6 + $8 / 2) * pw), int(py + ($7 + $9 / 2) * ph); exit }' "$1" "$1"
}

# The default structure's LFO display (level and number) and the shape folder, from a first session.
printf 'wait 300\ndump first.txt\n' > first.script
host_at default --script first.script --log first.log || fail "the first session failed"
lfo=$(awk '$1 == "element" && $4 == 10 && $14 == "id" && /LFO/ { print $15, $16; exit }' first.txt)
[ -n "$lfo" ] || fail "no LFO display in the element dump"
read -r lv sg <<< "$lfo"
folder=$(find "$HOME" -type d -path '*Shapes/LFO' | head -1)
[ -n "$folder" ] || fail "no shape folder"
# 300 morphs of 1..5 parts: three pages or more at both sizes.
python3 - "$folder" "$here" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
from morph_files import shape_file
for k in range(300):
    for part in range(k % 5 + 1):
        shape_file('%s/Morph%03d_%d.xml' % (sys.argv[1], k, part), k, part)
PY
open_shapes="post engine 1002 a=0 b=$lv c=0 d=$sg v2=1
wait 600"

steps=(01_editor 02_settings 03_help_on 04_help_pan_law 05_help_main 06_help_display 07_help_star 08_help_name
  09_shape_editor 10_shape_caption 11_browser 12_browser_next_page 13_browser_trash)
for size in default 1200x800; do
  # Where things are at this size.
  cat > layout.script <<SCRIPT
wait 300
dump layout.txt
$open_shapes
dump shapes.txt
shape-browser
wait 400
dump browser.txt
SCRIPT
  host_at "$size" --script layout.script --log layout.log || fail "the layout session at $size failed"
  read -r W H < <(awk '$1 == "window" { print $2, $3; exit }' layout.txt)
  gear=$(centre layout.txt editor/frame/preset_bar/preferences_button)
  help=$(centre layout.txt editor/frame/preset_bar/help_button)
  name=$(centre layout.txt editor/frame/preset_bar/preset_selector)
  bar_h=$(awk '$1 == "component" && $2 == "editor/frame/preset_bar" { print $6; exit }' layout.txt)
  star="$(awk -v w="$W" 'BEGIN { printf "%.0f", 0.176 * w + 2 }') $((bar_h / 2))"
  pan_law=$(element layout.txt "PAN LAW:")
  main=$(element layout.txt "MAIN:")
  display=$(element layout.txt "* :MORPHMENUDST1")
  [ -n "$gear" ] && [ -n "$help" ] && [ -n "$name" ] && [ -n "$pan_law" ] && [ -n "$main" ] && [ -n "$display" ] ||
    { grep -E "^(component|element)" layout.txt >&2; fail "places missing at $size"; }
  # FLIP HORIZONTAL (kind 24) in the tool panel.
  flip=$(awk '$1 == "shape-panel" { px = $2; py = $3 } $1 == "shape-button" && $2 == 24 { print int(px + $3 + $5 / 2), int(py + $4 + $6 / 2); exit }' shapes.txt)
  next=$(centre browser.txt editor/frame/shape_editor/browser/tessmar::gui::KALP_SG_SELECTOR_ARROW)
  [ -n "$flip" ] && [ -n "$next" ] || { grep -E "^(shape-|component)" shapes.txt browser.txt >&2; fail "shape editor places missing at $size"; }

  cat > walk.script <<SCRIPT
wait 300
screenshot 01_editor.png
click $gear
wait 800
screenshot 02_settings.png
dump settings.txt
click $gear
wait 800
click $help
wait 800
screenshot 03_help_on.png
move $pan_law
wait 1000
screenshot 04_help_pan_law.png
dump 04_help_pan_law.txt
move $main
wait 1000
screenshot 05_help_main.png
dump 05_help_main.txt
move $display
wait 1000
screenshot 06_help_display.png
dump 06_help_display.txt
move $star
wait 1000
screenshot 07_help_star.png
dump 07_help_star.txt
move $name
wait 1000
screenshot 08_help_name.png
dump 08_help_name.txt
click $help
wait 500
$open_shapes
screenshot 09_shape_editor.png
move $flip
wait 600
screenshot 10_shape_caption.png
dump caption.txt
shape-browser
wait 400
screenshot 11_browser.png
click $next
wait 300
screenshot 12_browser_next_page.png
dump next_page.txt
move 5 $((H - 5)) shift
wait 300
screenshot 13_browser_trash.png
dump trash.txt
SCRIPT
  host_at "$size" --script walk.script --log walk.log || { grep -v "^ring" walk.log >&2; fail "the walk at $size failed"; }
  grep -q "^settings gear-open 1 shown 1 " settings.txt || fail "no settings panel at $size"
  grep -q '^bar-help "Use power law for pan\." .* help-on 1$' 04_help_pan_law.txt ||
    { grep "^bar-help" 04_help_pan_law.txt >&2; fail "no help for PAN LAW at $size"; }
  # What the help line says at each hover, for whoever looks at the pictures.
  for step in 05_help_main 06_help_display 07_help_star 08_help_name; do
    echo "$size $step: $(grep "^bar-help" "$step.txt")"
  done
  grep -q "^curve-grid .* caption 24 " caption.txt || fail "no FLIP HORIZONTAL caption at $size"
  awk '$1 == "shape-browser" { for (i = 2; i < NF; ++i) if ($i == "page") exit $(i + 1) != 1; exit 1 }' next_page.txt ||
    fail "the next arrow did not turn the page at $size"
  grep -q "^shape-browser .* trash 1 " trash.txt || fail "no trash mode at $size"

  for step in "${steps[@]}"; do
    [ -s "$step.png" ] || fail "no $step.png at $size"
    cp "$step.png" "$out/${size}_$step.png"
  done
  # Each picture has the window's size, and more than a few colours with none covering almost all.
  python3 - "$here" "$W" "$H" "${steps[@]}" <<'PY' || fail "a blank or misshapen screenshot at $size"
import sys
from collections import Counter
sys.path.insert(0, sys.argv[1])
from png_diff import rows
w, h = int(sys.argv[2]), int(sys.argv[3])
bad = []
for step in sys.argv[4:]:
    width, channels, lines = rows(step + '.png')
    colours = Counter(bytes(line[x:x + 3]) for line in lines[::4] for x in range(0, len(line), 4 * channels))
    top = colours.most_common(1)[0][1] / sum(colours.values())
    if (width, len(lines)) != (w, h) or len(colours) < 32 or top > 0.97:
        bad.append('%s: %d x %d, %d colours, the commonest %.0f %%' % (step, width, len(lines), len(colours), 100 * top))
if bad:
    sys.exit('\n'.join(bad))
PY
  echo "$size: window $W x $H, ${#steps[@]} screenshots in $out"
done

#!/usr/bin/env bash
# The preset bar in tessmar-editor-host on a fresh HOME: after the opening cover has cleared the
# selector reads "INIT" (the factory presets are written at start-up), with the save tile, both meters
# and the help and gear squares at the right end; level posts of 0.5 and 0.25 give the In and Out
# bars half and quarter length, the same picture whether or not the meters drop unchanged repaints.
# The pictures are tests/editor_host/reference/preset_bar_init.png and preset_bar_meters.png
# (written there when TESSMAR_UPDATE_REFERENCE names a folder). Also prints the idle editor's
# processor time.
#   preset_bar_test.sh EDITOR_HOST XVFB_TEST
# shellcheck source=host_test_setup.sh
. "$(dirname "$0")/host_test_setup.sh"

host() { XVFB_SCREEN=2560x1415x24 "$xvfb" "$tool" "$@"; }
# x y w h of a component named by its path in a dump.
bounds() { awk -v c="component $2" '$1 " " $2 == c { print $3, $4, $5, $6; exit }' "$1"; }

# 1. The bar four seconds after opening.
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

# 2. Level posts on a clock that moves only by the script, with and without dropped meter repaints.
cat > meters.script <<'SCRIPT'
audio pause
clock manual
wait 300
advance 4000
wait 60
post editor 509 v1=0.5 v2=0.5
post editor 510 v1=0.25 v2=0.25
wait 60
advance 30
wait 100
screenshot preset_bar_meters.png
dump meters.txt
SCRIPT
for mode in skip all; do
  mkdir -p "$mode"
  extra=()
  [ "$mode" = all ] && extra=(--no-frame-skip)
  (cd "$mode" && host --script ../meters.script --log meters.log --size 1200x600 "${extra[@]}") ||
    { grep -v "^ring" "$mode/meters.log" >&2; fail "the meters session ($mode) failed"; }
done
# The panel is left out: its displays follow the engine's silent blocks, which run in real time, so
# each run shows them at another moment.
panel=$(bounds skip/meters.txt editor/frame/panel | tr ' ' ,)
[ -n "$panel" ] || fail "the dump lists no panel"
differ=$(python3 "$here/png_diff.py" skip/preset_bar_meters.png all/preset_bar_meters.png "$panel")
[ "$differ" = 0 ] || fail "dropped meter repaints changed the picture ($differ pixels)"
grep -q "^meter-in 0.4940 0.4940 " skip/meters.txt || { grep "^meter" skip/meters.txt >&2; fail "In level"; }
grep -q "^meter-out 0.2440 0.2440 " skip/meters.txt || { grep "^meter" skip/meters.txt >&2; fail "Out level"; }
# Lit just short of the bar's end, black just beyond it: In at 0.49 of its width, Out at 0.24.
read -r ix iy iw ih < <(bounds skip/meters.txt editor/frame/preset_bar/input_meter)
read -r ox oy ow oh < <(bounds skip/meters.txt editor/frame/preset_bar/output_meter)
{
  grep -v "^screenshot\|^dump" meters.script
  for f in 45 53; do echo "pixel $((ix + iw * f / 100)) $((iy + ih / 4))"; done
  for f in 20 28; do echo "pixel $((ox + ow * f / 100)) $((oy + oh * 3 / 4))"; done
} > pixels.script
host --script pixels.script --log pixels.log --size 1200x600 || fail "the pixel session failed"
mapfile -t colours < <(awk '$1 == "pixel" { print $4 }' pixels.log)
[ "${#colours[@]}" = 4 ] || fail "not four pixels"
[ "${colours[0]}" != FF000000 ] || fail "the In bar is shorter than 0.45"
[ "${colours[1]}" = FF000000 ] || fail "the In bar reaches beyond 0.53 (${colours[1]})"
[ "${colours[2]}" != FF000000 ] || fail "the Out bar is shorter than 0.2"
[ "${colours[3]}" = FF000000 ] || fail "the Out bar reaches beyond 0.28 (${colours[3]})"

if [ -n "${TESSMAR_UPDATE_REFERENCE:-}" ]; then
  cp preset_bar_init.png skip/preset_bar_meters.png "$TESSMAR_UPDATE_REFERENCE/"
fi

# 3. The idle editor with the engine playing its quiet tone: processor time of the editor's thread
# over five seconds (a figure, not a check: the machine may be busy).
printf 'wait 3000\ncpu\nwait 5000\ncpu\n' > idle.script
host --script idle.script --log idle.log --size 1200x600 || fail "the idle session failed"
awk '$1 == "cpu" { t[n++] = $2 } END { printf "idle editor: %d ms in 5 s (%.2f %% of one core)\n", t[1] - t[0], (t[1] - t[0]) / 50 }' idle.log

echo "preset bar: ok"

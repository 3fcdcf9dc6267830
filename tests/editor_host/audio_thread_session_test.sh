#!/usr/bin/env bash
# A user's session with the editor open, in tessmar-editor-host started under the counting allocator
# (tests/support/alloc_probe.h), which counts the fake audio thread's calls from its second block on:
# the editor idle, knob drags, a preset loaded from the bar, a controller learned by MIDI learn, a
# display's morph menu, the shape editor opened on the main LFO, a point dragged and a pencil stroke,
# the shape editor closed again. None of it costs the audio thread an allocation or a free; the log
# gives the counts after each part of the session.
#   audio_thread_session_test.sh EDITOR_HOST XVFB_TEST ALLOC_PROBE
# shellcheck source=host_test_setup.sh
. "$(dirname "$0")/host_test_setup.sh"
probe=$3

host() { XVFB_SCREEN=1920x1080x24 "$xvfb" "$tool" --size 1200x800 "$@"; }

# Where things are: the panel's MAIN knob and its main LFO display, the preset selector, and the shape
# editor's close button once it is open.
cat > layout.script <<'SCRIPT'
wait 500
dump layout.txt
post engine 1002 a=0 b=36 c=0 d=0 v2=1
wait shape-editor
wait 300
dump shape.txt
SCRIPT
host --script layout.script --log layout.log || fail "the layout session failed"
element_centre() {
  awk -v label="$1" '$1 == "panel" { px = $2; py = $3; pw = $4; ph = $5 }
    $1 == "element" && index($0, "label \"" label) { printf "%d %d\n", px + pw * ($6 + $8 / 2), py + ph * ($7 + $9 / 2); exit }' layout.txt
}
read -r kx ky < <(element_centre "MAIN:Volume")
read -r lv sg < <(awk '$1 == "element" && $4 == 10 && $14 == "id" && /Main morphing LFO/ { print $15, $16; exit }' layout.txt)
morph=$(awk '$1 == "element" && /:MORPHMENUDST1:/ { print $2; exit }' layout.txt)
morph_knob=$(awk '$1 == "element" && /:MORPHMENUSRC1:/ { print $2; exit }' layout.txt)
read -r nx ny < <(awk '$1 == "component" && $2 == "editor/frame/preset_bar/preset_selector" { print int($3 + 0.7 * $5), int($4 + $6 / 2); exit }' layout.txt)
# The close button lies in the tool panel, right of the curve view's divider.
split=$(awk '$1 == "shape-editor" { for (i = 1; i < NF; ++i) if ($i == "divider") print $(i + 1); exit }' shape.txt)
read -r cx cy < <(awk -v divider="${split:-0}" '$1 == "shape-close" { print divider + 2 + $2 + int($4 / 2), $3 + int($5 / 2); exit }' shape.txt)
[ -n "${ky:-}" ] && [ -n "${sg:-}" ] && [ -n "$morph" ] && [ -n "${ny:-}" ] && [ -n "${cy:-}" ] ||
  fail "the layout dumps lack an element, the selector or the close button"

# The curve view at 1200 x 800 draws into 748.3 x 757.3 from (21.4, 21.4): the drag moves the main LFO's
# middle point, the pencil (STEP PENCIL, tool 5009) draws across the whole width.
cat > session.script <<SCRIPT
wait 1000
allocs
wait 2000
allocs
drag $kx $ky $kx $((ky - 40)) 20
wait 200
drag $kx $((ky - 40)) $kx $((ky + 10)) 20
wait 300
allocs
click $nx $ny
wait 400
menu 1
wait 300
menu 4
wait 1500
allocs
command 5090
wait 200
click $kx $ky
wait 100
midi cc 1 20 64
wait 300
command 5090
wait 300
allocs
panel-menu morph $morph $morph_knob
wait 500
menu "Reverse Shape Order"
wait 500
allocs
post engine 1002 a=0 b=$lv c=0 d=0 v2=1
wait shape-editor
wait 300
allocs
drag 395 400 395 300 20
wait 300
allocs
command 5009 shape_editor
wait 200
drag 23 760 768 60 60
wait 300
allocs
click $cx $cy
wait 500
allocs
dump end.txt
SCRIPT
TESSMAR_ALLOC_PROBE_OUT="$PWD/probe" LD_PRELOAD="$probe" host --script session.script --log session.log ||
  fail "the session failed"
grep -q "^ring editor->engine code=1010 " session.log || fail "no preset was loaded from the bar"
grep -q "^ring editor->engine code=1021 " session.log || fail "no control was armed for MIDI learn"
grep -q "^ring editor->engine code=1015 " session.log || fail "the morph menu sent nothing"
[ "$(grep -c "^ring editor->engine code=1040 " session.log)" -ge 10 ] || fail "the drag and the stroke committed no shapes"
grep -q "^ring editor->engine code=1007 " session.log || fail "the shape editor was not closed"
grep -q "^bar-flags .* mappings 1" end.txt || fail "controller 20 was not learned"
parts=$(grep -c "^allocs " session.log)
[ "$parts" = 10 ] || fail "the log has $parts counts, not 10"
# Each count covers the audio thread from its second block to that point of the session; the log
# shows what each part cost.
grep "^allocs " session.log | nl -ba >&2
count() { grep "^allocs " session.log | sed -n "$1p"; }
[ "$(count 1)" = "allocs 0 frees 0" ] || fail "opening the editor made the audio thread allocate or free: $(count 1)"
for part in "2 idle editor" "3 knob drags" "4 preset load from the bar" "5 MIDI learn" "6 morph menu" \
  "7 opening of the shape editor" "8 point drag" "9 pencil stroke" "10 closing the shape editor"; do
  n=${part%% *}
  [ "$(count "$n")" = "allocs 0 frees 0" ] ||
    fail "the ${part#* } made the audio thread allocate or free: $(count $((n - 1))), then $(count "$n")"
done
echo "audio_thread_session_test: passed ($(grep -c "^step" session.log) steps; $(count 10) at the end)"

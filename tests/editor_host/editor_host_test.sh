#!/usr/bin/env bash
# Runs tessmar-editor-host scripts and checks their dumps, logs, screenshots and exit codes.
# shellcheck source=host_test_setup.sh
. "$(dirname "$0")/host_test_setup.sh"
prefs="$HOME/.config/TORV Audio/TORV Tessmar/Preferences"

host() { XVFB_SCREEN=2560x1415x24 "$xvfb" "$tool" "$@"; }
expect_line() { grep -qxF -- "$2" "$1" || { cat "$1" >&2; fail "$1 lacks: $2"; }; }

# 1. Window size on a 2560 x 1415 screen at the panel ratio 6.5 (no structure root).
printf 'wait 50\ndump size.txt\n' > size.script
host --script size.script --no-engine --log size.log
expect_line size.txt "window 1408 264"
expect_line size.txt "editor-open 1"
mkdir -p "$prefs"
printf '300' > "$prefs/last_resized_H.txt"
host --script size.script --no-engine --log size.log
expect_line size.txt "window 1597 300"
rm -f "$prefs/last_resized_H.txt"
mkfifo "$prefs/last_resized_H.txt"
timeout 60 "$xvfb" "$tool" --script size.script --no-engine --log size.log
expect_line size.txt "window 1408 264"
rm -f "$prefs/last_resized_H.txt"
# A size given on the command line.
host --script size.script --no-engine --size 1200x300 --log size.log
expect_line size.txt "window 1200 300"

# 2. A session through every kind of step.
printf 'hello' > dropped.txt
cat > session.script <<'SCRIPT'
# the engine runs on the fake audio thread; the editor fades in
wait 300
command 5078
post editor 543 e=1 text="Pad"
post engine 1077
wait 50
# after the engine's preset state, which shows lock mode 0
command 5116
move 300 200
click 300 200
click 300 200 right shift
doubleclick 320 210
drag 100 150 400 180 5 left ctrl
wheel 300 200 0.5 alt
key space
key a shift
key pagedown
transport play
midi on 1 60 100
midi cc 1 7 64
midi bend 1 9000
midi off 1 60
file enter 200 100 dropped.txt
file move 210 100 dropped.txt
file exit
file drop 200 100 dropped.txt
resize 1200 300
wait 50
dump session.txt
screenshot shot.png
audio suspend
wait 30
audio resume
audio pause
wait 30
audio resume
transport stop
reopen
wait 30
command 5087
dump reopened.txt
close
dump closed.txt
SCRIPT
host --script session.script --log session.log || { grep -v "^ring" session.log >&2; fail "the session failed"; }
grep -q "ring editor->engine code=1034 flag=1" session.log || fail "5078's post 1034 did not cross the ring"
grep -q "ring editor->engine code=1037 flag=1 .* e=1 " session.log || fail "5116's lock post missing"
grep -q "ring editor->engine code=1077" session.log || fail "the engine post did not cross the ring"
grep -q "ring engine->editor code=543 .*text=\"Pad\"" session.log || fail "the editor post did not enter its ring"
grep -q "ring engine->editor code=" session.log || fail "no engine replies logged"
grep -q "^FAILED" session.log && fail "a step failed"
expect_line session.txt "editor-open 1"
grep -q "^window 12[0-9][0-9] " session.txt || { cat session.txt >&2; fail "the host's resize did not apply"; }
grep -q "^panel-state .* lock 1 " session.txt || fail "5116 did not set the panel's lock mode"
grep -q "^bar-state .* edited 1 " session.txt || fail "5078 did not mark the preset edited"
grep -q "^panel-state .* timer 1 fast 1" session.txt || fail "panel timer"
[ "$(head -c 8 shot.png | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "no PNG screenshot"
expect_line reopened.txt "editor-open 1"
grep -q "^panel-state .* about 1 " reopened.txt || fail "5087 in the reopened editor"
expect_line closed.txt "editor-open 0"
expect_line closed.txt "window none"

# 3. A failed step ends the run with exit code 1.
printf 'wait 10\nno-such-step 1 2\ndump never.txt\n' > bad.script
if host --script bad.script --log bad.log; then fail "a failed step exited 0"; fi
grep -q "^FAILED line 2" bad.log || fail "the failed step was not logged"
[ ! -e never.txt ] || fail "steps after the failure ran"

# 4. Watchdogs with the host silent: the engine's ring routine from the 201st tick after opening,
# silent blocks 11 to 100 ms apart once the last block is a second old, the not-alive state; a
# resumed host ends both at once. The meters, raised by the tone, fall and stop at 0 while the host
# is silent.
cat > paused.script <<'SCRIPT'
audio pause
reopen
wait 1300
dump paused.txt
audio resume
wait 100
dump resumed.txt
wait 400
dump playing.txt
audio pause
wait 1600
dump stopped.txt
audio resume
wait 100
dump restarted.txt
SCRIPT
host --script paused.script --log paused.log || fail "the paused session failed"
# Ticking every millisecond it comes on the 201st; a tick at the slower cadence that a loaded
# machine can reach first stands for the milliseconds since the last, and may carry the count past.
first=$(grep -m1 "^watchdog ring" paused.log || true)
first_ticks=$(sed -n 's/^watchdog ring ticks=\([0-9]*\) ran=1$/\1/p' <<< "$first")
[ -n "$first_ticks" ] && [ "$first_ticks" -ge 201 ] && [ "$first_ticks" -le 240 ] || fail "first ring routine: '$first'"
# Silent blocks 11 to 100 ms apart within each silence of the host. Only spacings inside waits count:
# the tool's own steps (dumps, pause) hold the message thread for as long as they take.
grep -c "^watchdog drive .* ran=1" paused.log > drives.txt
[ "$(cat drives.txt)" -ge 3 ] || fail "too few silent blocks: $(cat drives.txt)"
awk '/^step [0-9]+: / && !/^step [0-9]+: wait / { have = 0 }
     /^watchdog drive .* ran=1/ {
       sub(/.*ms=/, ""); ms = $1 + 0
       if (have) { d = ms - prev; if (d < 11 || d > 100) { print "spacing " d; bad = 1 } }
       prev = ms; have = 1 }
     END { exit bad }' paused.log || fail "silent blocks spaced outside 11..100 ms"
grep -q "^engine-alive 0" paused.txt || fail "alive while the host is silent"
grep -q "^panel-state .* alive 0 " paused.txt || fail "the panel shows alive while the host is silent"
grep -q "^engine-alive 1" resumed.txt || fail "not alive after the host resumed"
late=$(awk '/^step [0-9]+: wait 100/ { on = 1 } /^step [0-9]+: dump re(sumed|started)/ { on = 0 } on && /^watchdog/' paused.log | wc -l)
[ "$late" -le 15 ] || fail "the watchdogs ran on after the host resumed ($late runs)"
expect_line playing.txt "bar-alive 1 selector-alive 1"
# The input peak or the bar: the peak may have fallen below 0 since the last report.
grep -Eq "^meter-in (-?[0-9.]+ )?0\.(0[1-9]|[1-9])[0-9]* " playing.txt ||
  { cat playing.txt >&2; fail "the input meter did not show the tone"; }
grep -q "^engine-alive 0" stopped.txt || fail "alive after the host stopped again"
expect_line stopped.txt "bar-alive 0 selector-alive 0"
for m in in out; do
  grep -q "^meter-$m 0.0000 0.0000 0.0000 -200.0 0.0000 0.0000 0.0000 -200.0 " stopped.txt ||
    { cat stopped.txt >&2; fail "the $m meter still shows a level after the host stopped"; }
done
grep -q "^panel-state .* alive 0 " stopped.txt || fail "the panel shows alive after the host stopped again"
grep -q "^bar-alive 1 selector-alive 1$" restarted.txt || fail "the bar shows not alive after the host resumed"
grep -q "^panel-state .* alive 1 " restarted.txt || fail "the panel shows not alive after the host resumed"

# 5. The screen shows what lies outside the editor: a failure box, centred on the screen, is in the
# picture of the whole screen and not in the editor's own (the box shown at the editor's default size
# is tests/editor_host/reference/failure_box_default_size.png). The audio pauses and the GUI clock
# stands still, so nothing else changes between the pictures.
cat > box.script <<'SCRIPT'
audio pause
clock manual
advance 4000
post editor 530
wait 300
screenshot box_screen.png screen
screenshot box_editor.png editor
dump box.txt
answer 1
wait 300
screenshot gone_screen.png screen
screenshot gone_editor.png
SCRIPT
host --script box.script --log box.log || { grep -v "^ring" box.log >&2; fail "the box session failed"; }
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%d %d", $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }'; }
[ "$(png_size box_screen.png)" = "2560 1415" ] || fail "the screen picture is $(png_size box_screen.png)"
[ "$(png_size box_editor.png)" = "$(awk '/^window / { print $2, $3; exit }' box.txt)" ] || fail "the editor picture is not the window"
grep -q "^window juce::AlertWindow " box.txt || { cat box.txt >&2; fail "no box among the windows"; }
cmp -s box_screen.png gone_screen.png && fail "the box is not in the picture of the screen"
cmp -s box_editor.png gone_editor.png || fail "the editor's picture changed with a box outside it"

# 6. The manual clock: the cover (1.05 with the structure's proportion, 3 per second) fades by the clock alone, so two runs give the same pictures, and
# advancing it changes them. Each visible component's bounds and last paint (on that clock) are dumped.
cat > clock.script <<'SCRIPT'
audio pause
clock manual
reopen
advance 200
screenshot cover.png
dump cover.txt
advance 1000
screenshot clear.png
SCRIPT
for run in 1 2; do
  mkdir -p "clock$run"
  (cd "clock$run" && host --script ../clock.script --log clock.log) || fail "the clock session failed"
done
cmp -s clock1/cover.png clock2/cover.png || fail "two runs on the manual clock gave different pictures"
cmp -s clock1/cover.png clock1/clear.png && fail "advancing the clock did not move the cover"
grep -Eq "^component editor/frame/panel 0 [0-9]+ [0-9]+ [0-9]+ painted [0-9]+$" clock1/cover.txt ||
  { cat clock1/cover.txt >&2; fail "no bounds and paint time for the panel"; }
grep -Eq "^component editor/frame/preset_bar/input_meter [0-9]+ [0-9]+ [0-9]+ [0-9]+ painted " clock1/cover.txt ||
  fail "no line for the input meter"

# The host's blocks by hand: runs of 500 and 501 ms hand 1001 ms of engine time at 44.1 kHz in blocks
# of 256 samples (172, to the nearest block) with the audio thread stopped, and the editor finds the
# host alive from the blocks' times on the hand clock; 1.5 s of that clock without blocks later it
# finds it stopped.
cat > run.script <<'SCRIPT'
audio pause
clock manual
audio run 500
audio run 501
dump ran.txt
advance 1500
dump still.txt
SCRIPT
host --script run.script --log run.log || { grep -v "^ring" run.log >&2; fail "the hand-run session failed"; }
expect_line ran.txt "host-audio running 0 blocks 172 samples 44032"
expect_line ran.txt "engine-alive 1"
expect_line still.txt "host-audio running 0 blocks 172 samples 44032"
expect_line still.txt "engine-alive 0"

# 7. Menus and named components: an item picked by position and by text, a command to the preset bar.
cat > menu.script <<'SCRIPT'
popup One Two Three
wait 100
menu 2
wait 100
popup "Lock Mode" "MIDI Learn"
wait 100
menu "MIDI Learn"
wait 100
command 5093 preset_bar
wait 100
dump menu.txt
SCRIPT
host --script menu.script --log menu.log || { grep -v "^ring" menu.log >&2; fail "the menu session failed"; }
[ "$(grep "^menu result" menu.log | tr '\n' ' ')" = "menu result 2 menu result 2 " ] ||
  { grep "^menu\|^step" menu.log >&2; fail "menu picks"; }
grep -q "^bar-help .* help-on 1$" menu.txt || fail "the preset bar did not get 5093"

# 8. Bad input ends the run at its line: a component or menu item that does not exist, no menu at all,
# a negative or huge advance, advance without the manual clock, a hand run of the host's blocks
# without the pause and the manual clock or of a negative or huge time, a screenshot into a missing
# folder, a hand drag or latency drag without its points.
bad() {
  local line=$1 want=$2
  shift 2
  printf '%s\n' "$@" > bad.script
  if host --script bad.script --no-engine --log bad.log; then fail "exit 0 for: $*"; fi
  grep -q "^FAILED line $line: .*$want" bad.log || { cat bad.log >&2; fail "no FAILED line $line ($want) for: $*"; }
}
bad 2 "no component named nosuch" "wait 10" "command 5087 nosuch"
bad 1 "no popup menu is open" "menu 1"
bad 3 "no item Four" "popup One Two" "wait 100" "menu Four"
bad 3 "no item 3" "popup One Two" "wait 100" "menu 3"
bad 2 "MS from 0 to" "clock manual" "advance -5"
bad 2 "MS from 0 to" "clock manual" "advance 99999999999"
bad 1 "clock manual" "advance 10"
bad 2 "audio run needs" "audio pause" "audio run 10"
bad 1 "audio run needs" "audio run 10"
bad 3 "MS from 0 to" "audio pause" "clock manual" "audio run -5"
bad 3 "MS from 0 to" "audio pause" "clock manual" "audio run 600001"
bad 1 "no folder" "screenshot missing/folder/shot.png screen"
bad 1 "no folder" "screenshot missing/shot.png"
bad 2 "hand-drag X Y DX DY" "wait 10" "hand-drag 10 10 5"
bad 2 "latency X1 Y1 X2 Y2" "wait 10" "latency 10 10 20"

# 9. The panel's about box and menus on a clock that moves only by the script, run twice: once as
# it runs, once with every repaint the panel would drop made anyway. The screens must match, so a
# dropped repaint never leaves a stale frame. A few pixels may differ: on a loaded machine the X
# screen is now and then read while the corner resizer is being drawn, or shows it over an older
# frame of the fade (a stale panel frame differs in thousands). The box opens and closes on 5087,
# and the first frame after it is the element view again. Commands arrive through the message loop,
# so each gets a wait before the clock moves.
cat > frames.script <<'SCRIPT'
audio pause
clock manual
wait 300
# Once the last levels from before the pause have arrived, the In meter hears that the host stopped
# (the engine would say so whenever its next level post comes), so every screen shows its bypass text.
# Its second flag stops the displays' playheads, which the editor's own silent blocks move with the clock.
post editor 509 e=1 f=1
wait 30
advance 4000
wait 60
screenshot s01.png screen
command 5087
wait 30
advance 120
wait 60
screenshot s02.png screen
advance 300
advance 300
wait 60
screenshot s03.png screen
dump open.txt
command 5087
wait 30
advance 150
wait 60
screenshot s04.png screen
advance 600
wait 60
screenshot s05.png screen
command 5116
wait 30
advance 60
wait 60
screenshot s06.png screen
move 500 300
panel-menu lock
advance 10
wait 150
screenshot s07.png screen
menu "Lock All"
wait 60
advance 10
wait 60
screenshot s08.png screen
panel-menu morph 16 17
advance 10
wait 150
screenshot s09.png screen
menu "Reverse Shape Order"
wait 60
advance 10
wait 60
screenshot s10.png screen
SCRIPT
# Both runs start from the same user locks: the first one's "Lock All" must not mark the second's.
locks="$prefs/userlock.txt"
[ -f "$locks" ] && cp "$locks" locks.saved
for mode in skip all; do
  rm -f "$locks"
  [ -f locks.saved ] && cp locks.saved "$locks"
  mkdir -p "frames_$mode"
  extra=()
  [ "$mode" = all ] && extra=(--no-frame-skip)
  (cd "frames_$mode" && host --script ../frames.script --log frames.log --size 1000x600 "${extra[@]}") ||
    { grep -v "^ring" "frames_$mode/frames.log" >&2; fail "the frames session ($mode) failed"; }
done
# The meters are left out: with audio paused their "host stopped" text comes with the first meter
# report of the editor's own silent blocks, which run in real time, so each run shows it from
# another picture. The editor window sits at the screen's origin.
meters=$(awk '$1 == "component" && $2 ~ /preset_bar\/(input|output)_meter$/ { print $3 "," $4 "," $5 "," $6 }' frames_skip/open.txt)
[ -n "$meters" ] || fail "the dump lists no meters"
for shot in frames_skip/s*.png; do
  cmp -s "$shot" "frames_all/${shot##*/}" && continue
  # shellcheck disable=SC2086
  # Blended edges of the about box may come out a step or two apart; a stale frame differs far more.
  differ=$(python3 "$here/png_diff.py" "$shot" "frames_all/${shot##*/}" $meters --tolerance=2)
  [ "$differ" -le 64 ] || fail "${shot##*/}: $differ pixels differ when the panel drops no repaint"
done
grep -q "^panel-state .* about 1 " frames_skip/open.txt || fail "5087 did not open the about box"
cmp -s frames_skip/s01.png frames_skip/s03.png && fail "the open about box shows nothing"
cmp -s frames_skip/s02.png frames_skip/s03.png && fail "the opening box equals the open one"
cmp -s frames_skip/s04.png frames_skip/s03.png && fail "the closing box equals the open one"
# The main LFO's morph display is left out here too: its mix follows the morph, which the editor's
# silent blocks move on while the box is open; so is the CHAOS display, whose meter bar follows the
# chaos generator.
moving_display() {
  awk -v tag="$1" '$1 == "panel" { px = $2; py = $3; pw = $4; ph = $5 }
    $1 == "element" && $0 ~ tag { printf "%d,%d,%d,%d\n", px + pw * $6, py + ph * $7, pw * $8 + 1, ph * $9 + 1; exit }' frames_skip/open.txt
}
morph=$(moving_display MORPHMENUDST1)
chaos=$(moving_display 'label "CHAOS:')
[ -n "$morph" ] && [ -n "$chaos" ] || fail "the dump lists no morph or chaos display"
# shellcheck disable=SC2086
back=$(python3 "$here/png_diff.py" frames_skip/s01.png frames_skip/s05.png $meters "$morph" "$chaos" --tolerance=2)
[ "$back" -le 64 ] || fail "the element view did not come back after the box ($back pixels differ)"
cmp -s frames_skip/s06.png frames_skip/s07.png && fail "the lock menu did not open"
cmp -s frames_skip/s08.png frames_skip/s09.png && fail "the morph menu did not open"
grep -q "ring editor->engine code=1015 flag=1 .* b=36 c=0 d=0 e=0 " frames_skip/frames.log ||
  fail "the morph menu's choice did not reach the engine"
[ "$(head -c 256 "$prefs/userlock.txt")" = "$(printf '1%.0s' $(seq 256))" ] || fail "Lock All did not write userlock.txt"

echo "editor host scripts: ok"

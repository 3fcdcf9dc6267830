#!/usr/bin/env bash
# Tries the preset bar in jalv (jalv.gtk3 with the plug-in's own editor) on JACK as a user does, the
# pointer and keys driven by xdotool, and checks what reaches the disk:
#  1. a MIDI preset switch under auto-save: with "MIDI Preset Load" on, Alpha chosen on the bar and
#     edited (Pan Law), "=1 Bravo" switched to by program change 1 on channel 2 and edited (Out Cc),
#     then Charlie chosen: Alpha's file differs from before in the Pan Law edit alone (with Tess Pan,
#     which turning its knob switched on), saved before Bravo loaded, and Bravo's file in the Out Cc
#     edit alone (both read back by tessmar-editor-host);
#  2. two instances on one HOME: B has read its list, A saves Delta, and B's next arrow from Charlie
#     reaches Delta (B's selector then looks as it does with Delta chosen from its menu); Charlie's
#     file removed while B's menu is open and then picked brings the "Preset Not Found" box, and B's
#     previous arrow from Delta reaches Alpha; the presets folder and the cache list as many presets;
#  3. B chooses Delta and A Alpha; A stars Alpha, then B (whose list was read before) stars Delta;
#     both close, and a third instance's Favorites menu lists both, as do their files and the cache.
# Screenshots of every step stay in the work folder to be looked at (--keep). Needs a bare X server
# of 1920 x 1080 (no window manager: windows stay where xdotool puts them, and the editor's size
# follows the screen's), jalv, jackd2, xdotool, imagemagick and a C compiler for
# tools/jalv/send_midi.c. Runs in a private HOME with the built LV2.
#
#   XVFB_SCREEN=1920x1080x24 tools/xvfb-test.sh tools/jalv-presets.sh [--keep]
#
# Environment: BUILD_DIR (build), JACK_NAME (the JACK server it starts; tessmar-jalv-PID).
set -euo pipefail
cd "$(dirname "$0")/.."
keep=0
[ "${1:-}" = --keep ] && keep=1
for tool in jalv.gtk3 jackd xdotool import compare cc; do
  command -v "$tool" > /dev/null || { echo "jalv-presets: needs $tool" >&2; exit 2; }
done
[ -n "${DISPLAY:-}" ] || { echo "jalv-presets: no DISPLAY (run it under tools/xvfb-test.sh)" >&2; exit 2; }
build=$(cd "${BUILD_DIR:-build}" 2> /dev/null && pwd) || { echo "jalv-presets: no build folder" >&2; exit 2; }
lv2="$build/plugin/Tessmar_artefacts/Release/LV2/TORV Tessmar.lv2"
editor_host="$build/tools/tessmar-editor-host"
[ -d "$lv2" ] && [ -x "$editor_host" ] || { echo "jalv-presets: build the plug-in and the tools first ($build)" >&2; exit 2; }
uri=https://torv-audio.example/plugins/tessmar

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  if [ "$keep" = 1 ]; then echo "work folder: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; import -window root "$work/failure.png" 2> /dev/null || true; keep=1; exit 1; }
export HOME=$work/home
unset XDG_CONFIG_HOME XDG_DATA_HOME
mkdir -p "$HOME/.lv2"
cp -r "$lv2" "$HOME/.lv2/"
export LV2_PATH=$HOME/.lv2
cc -O2 -o "$work/send_midi" tools/jalv/send_midi.c -ljack
cd "$work"

export JACK_DEFAULT_SERVER=${JACK_NAME:-tessmar-jalv-$$}
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 > jackd.log 2>&1 &
pids+=($!)
sleep 2

plugin="$HOME/.config/TORV Audio/TORV Tessmar"
presets="$plugin/Presets"
# The option the settings panel keeps hidden, on as its file holds it.
mkdir -p "$plugin/Preferences"
printf 'ON' > "$plugin/Preferences/use_PRESETCH2.txt"

# Places in the editor from the top left of jalv's window (its menu bar above the editor): the bar's
# row, the selector's menu, the save tile, the arrows, and the first knob row.
bar=43 selector=360 save_tile=432 next=248 previous=236 star=196 knobs=103 pan_law=316 out_ch=448 out_cc=580
# In the selector's menu: the User section and, with Shift held, the auto-save session's entry; a
# menu's entries lie 26 pixels apart, the first 15 below its top. JUCE opens a submenu above or below
# its row, so its entries are found from its window (the menus are windows named "menu").
user_x=260 user_dy=52 autosave_x=320 autosave_dy=186 entry_step=26 entry_top=15

start() { # NAME Y: a jalv instance with its window at 0,Y
  jalv.gtk3 -x --jack-name "$1" "$uri" > "$1.log" 2>&1 &
  pids+=($!)
  local window
  window=$(timeout 30 xdotool search --sync --all --maxdepth 1 --pid "${pids[-1]}" --name "TORV Tessmar" | head -n1) ||
    fail "$1 shows no window"
  xdotool windowmove "$window" 0 "$2"
  # The editor takes its size from the screen; the places below are those of a 1920 x 1080 one.
  eval "$(xdotool getwindowgeometry --shell "$window")"
  [ "$WIDTH" -ge 1050 ] && [ "$WIDTH" -le 1060 ] ||
    fail "the editor opened $WIDTH pixels wide, not about 1055: run on a 1920 x 1080 screen"
  sleep 4
}
away() { xdotool mousemove 1090 990; sleep 0.6; }
shot() { away; import -window root -crop 1060x460+0+"$2" +repage "$1.png"; }
name_shot() { away; import -window root -crop 160x20+255+$(($2 + bar - 10)) +repage "$1.png"; } # FILE Y
drag() { # X Y DY
  xdotool mousemove "$1" "$2" mousedown 1
  for i in $(seq 1 10); do xdotool mousemove "$1" $(($2 + $3 * i / 10)); sleep 0.03; done
  xdotool mouseup 1
  sleep 0.5
}
save_as() { # Y NAME
  xdotool mousemove $save_tile $(($1 + bar)) click 1
  sleep 0.8
  xdotool type --delay 60 "$2"
  xdotool key Return
  sleep 1.5
  [ -f "$presets/$2.txt" ] || fail "$2 was not saved"
}
open_user() { # Y: the selector's menu with its User section open
  xdotool mousemove $selector $(($1 + bar)) click 1
  sleep 1
  xdotool mousemove $user_x $(($1 + bar + user_dy))
  sleep 0.8
}
close_menu() { xdotool key Escape; sleep 0.3; xdotool key Escape; sleep 0.5; }
submenu() { # the open submenu's left and top: the menu window furthest right
  local w x=-1 y=0
  for w in $(xdotool search --onlyvisible --name '^menu$'); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    [ "$X" -gt "$x" ] && { x=$X; y=$Y; }
  done
  [ "$x" -ge 0 ] || fail "no submenu open"
  echo "$x $y"
}
point_entry() { # Y ENTRY: the pointer on the User section's entry (from 0, in name order)
  local x y
  read -r x y < <(submenu)
  xdotool mousemove $((x + 30)) $(($1 + bar + user_dy)) # across into the submenu on the section's row
  sleep 0.3
  xdotool mousemove $((x + 30)) $((y + entry_top + entry_step * $2))
  sleep 0.3
}
choose() { # Y ENTRY: that entry chosen
  open_user "$1"
  point_entry "$1" "$2"
  xdotool click 1
  sleep 1.5
}
box() { timeout "${2:-5}" xdotool search --sync --onlyvisible --name "$1" | head -n1; } # a window whose title holds TEXT (a regex)
same() { [ "$(compare -metric AE "$1.png" "$2.png" null: 2>&1 || true)" = 0 ]; }
host_params() { # FILE...: each preset's host parameters as the plug-in reads them, into FILE.params
  local copy=$work/readback script=$work/readback.script
  rm -rf "$copy"
  mkdir -p "$copy/home"
  cp -r "$HOME/.config" "$copy/home/"
  echo "wait 2000" > "$script"
  local n=0
  for f in "$@"; do
    n=$((n + 1))
    cp "$f" "$copy/home/.config/TORV Audio/TORV Tessmar/Presets/readback $n.txt"
    printf 'preset load readback %d\nwait 800\ndump %s.dump\n' "$n" "$f" >> "$script"
  done
  HOME=$copy/home timeout 120 "$editor_host" --script "$script" --log "$work/readback.log" > /dev/null 2>&1 ||
    fail "tessmar-editor-host could not read the presets back"
  for f in "$@"; do grep '^host-param' "$f.dump" > "$f.params"; done
}

A=0 B=500
start tessA $A
start tessB $B
drag $out_ch $((A + knobs)) -20
save_as $A Alpha
drag $out_ch $((A + knobs)) -20
save_as $A "=1 Bravo"
drag $out_ch $((A + knobs)) -20
save_as $A Charlie

# ---- 1. a MIDI preset switch under auto-save -------------------------------------------------------
xdotool keydown shift mousemove $selector $((A + bar)) click 1 keyup shift
sleep 1
xdotool mousemove $autosave_x $((A + bar + autosave_dy)) click 1
window=$(box "Start Auto-Save Session") || fail "no auto-save box"
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $((X + WIDTH * 161 / 427)) $((Y + HEIGHT - 42)) click 1 # its OK button
sleep 1
choose $A 1
drag $pan_law $((A + knobs)) -50
shot 1-alpha-edited $A
cp "$presets/Alpha.txt" alpha.before
cp "$presets/=1 Bravo.txt" bravo.before
"$work/send_midi" tessA:in -- 0xC1 1
sleep 1.5
shot 1-switched-to-bravo $A
drag $out_cc $((A + knobs)) -40
shot 1-bravo-edited $A
choose $A 2
shot 1-charlie-chosen $A
cmp -s alpha.before "$presets/Alpha.txt" && fail "Alpha's file did not take the edit made before the switch"
cmp -s bravo.before "$presets/=1 Bravo.txt" && fail "Bravo's file did not take the edit made after the switch"
cp "$presets/Alpha.txt" alpha.after
cp "$presets/=1 Bravo.txt" bravo.after
host_params "$work/alpha.before" "$work/alpha.after" "$work/bravo.before" "$work/bravo.after"
# Turning Pan Law switches its module, Tess Pan, on.
changed=$(diff alpha.before.params alpha.after.params | grep '^>' || true)
[ "$(wc -l <<< "$changed")" = 2 ] && grep -q '"Pan Law"$' <<< "$changed" && grep -q '1.000000 "Tess Pan"$' <<< "$changed" ||
  fail "Alpha's file changed in more than its Pan Law and Tess Pan: $changed"
changed=$(diff bravo.before.params bravo.after.params | grep '^>' || true)
[ "$(wc -l <<< "$changed")" = 1 ] && grep -q '"Out Cc"$' <<< "$changed" ||
  fail "Bravo's file changed in more than its Out Cc: $changed"
echo "MIDI preset switch under auto-save: Alpha's file took the Pan Law edit alone, Bravo's the Out Cc edit alone"

# ---- 2. two instances on one HOME --------------------------------------------------------------------
choose $B 2 # Charlie, from the list B read before A saves Delta
name_shot 2-b-charlie $B
drag $out_ch $((A + knobs)) -20
save_as $A Delta
xdotool mousemove $next $((B + bar)) click 1
sleep 1.5
name_shot 2-b-stepped $B
shot 2-b-after-step $B
choose $B 3
name_shot 2-b-delta $B
same 2-b-stepped 2-b-delta || fail "B's next arrow from Charlie did not reach Delta, saved by A"
same 2-b-stepped 2-b-charlie && fail "B's next arrow stayed on Charlie"
echo "a save in A: B's next arrow reached it"

open_user $B
point_entry $B 2
import -window root -crop 1060x460+0+$B +repage 2-b-menu.png
rm "$presets/Charlie.txt"
xdotool click 1
window=$(box "Preset Not Found") || fail "picking Charlie, whose file is gone, brought no box"
import -window root 2-preset-not-found.png
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 37)) click 1 # its OK button
sleep 1
box "Preset Not Found" 1 > /dev/null && fail "the box stays"
xdotool mousemove $previous $((B + bar)) click 1
sleep 1.5
name_shot 2-b-previous $B
choose $B 1
name_shot 2-b-alpha $B
same 2-b-previous 2-b-alpha || fail "B's previous arrow from Delta did not reach Alpha"
open_user $B
shot 2-b-menu-after-removal $B
close_menu
files=$(find "$presets" -name '*.txt' | wc -l)
entries=$(grep -c '"path"' "$plugin/Preferences/presets_cache.json")
[ "$files" = "$entries" ] || fail "$files preset files but $entries cache entries"
echo "a removed file: the box named it, B's arrows step over it; $files preset files, $entries cache entries"

# ---- 3. favourites starred in two instances ----------------------------------------------------------
# Both presets chosen first, so B's list was read before A's star and nothing reads it again before
# B's own star writes the cache.
choose $B 2 # Delta
choose $A 1 # Alpha
xdotool mousemove $((star - 4)) $((A + bar)) sleep 0.3 mousemove $star $((A + bar)) sleep 0.3 click 1
sleep 1
xdotool mousemove $((star - 4)) $((B + bar)) sleep 0.3 mousemove $star $((B + bar)) sleep 0.3 click 1
sleep 1
shot 3-a-starred $A
shot 3-b-starred $B
for tail in "Alpha(A11)" "Delta(A11)"; do
  grep -qF ":END$tail" "$presets/${tail%%(*}.txt" || fail "${tail%%(*}'s file is not a favourite"
done
for pid in "${pids[@]:1}"; do kill "$pid"; wait "$pid" 2> /dev/null || true; done
pids=("${pids[0]}")
sleep 1
start tessC $A
xdotool mousemove $selector $((A + bar)) click 1
sleep 1
xdotool mousemove $user_x $((A + bar + user_dy + entry_step))
sleep 0.8
import -window root -crop 1060x460+0+$A +repage 3-c-favorites-menu.png
close_menu
for name in Alpha Delta; do
  python3 - "$plugin/Preferences/presets_cache.json" "$presets/$name.txt" << 'PY' || fail "the cache does not list $name as a favourite"
import json, sys
entries = {e["path"]: e["rank"] for e in json.load(open(sys.argv[1]))}
sys.exit(0 if entries.get(sys.argv[2], "")[2:3] == "1" else 1)
PY
done
echo "two stars in two instances: both files and the cache mark Alpha and Delta, and a third instance lists both"

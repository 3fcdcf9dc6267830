#!/usr/bin/env bash
# Exports one session twice through Ardour on JACK (jackd2, dummy driver) and twice through Ardour's
# dummy engine, with the VST3 and with the LV2, and compares the files: the two exports of one engine
# must be bit-identical, the two engines' exports of one format within -60 dBFS of each other. The
# first export on each engine is followed by a third from the same load, which must match it too: the
# plug-ins then play a roll after one they played before. Then plays the session on JACK with a
# steady live input, records it with jack_rec and prints the fastest level changes, where a play
# start would click. Runs in a private HOME with the built bundles.
#
#   tools/ardour-exports.sh [--preset NAME] [--slot TYPE] [--after URI] [--max-click-db D] [--keep]
#   tools/ardour-exports.sh --lane [--keep]
#
# --preset: the factory preset each new instance starts with (default "CHAOS FAST Level 6dB");
# --slot: play a test build whose structure holds one more effect slot of TYPE (62 VKT Delay, 72 VKT
#   Freeverb, 5 Reverb...) after the shipped ones, at the catalogue's knobs (on, fully wet): the
#   shipped structure holds no effect with a tail. The build is BUILD_DIR-slotTYPE, made when missing
#   (the plug-in targets alone; quick with ccache). With a slot, --after defaults to none;
# --after: an LV2 effect in the track's next slot (default Ardour's own delay, "urn:ardour:a-delay";
#   "" for none); a tail after the plug-in shows a roll that does not repeat. Ardour's reverb
#   (urn:ardour:a-reverb) is no use here: its own exports differ from each other near -410 dBFS;
# --max-click-db: fail when the live recording changes by more than D dB within 2 ms;
# --keep: leave the work folder (sessions, exports, logs) and print its path;
# --lane: instead, in each format, records a lane of the two-state Tess Level in Write mode as a user
#   clicks it (on, off at 3.9 s, on at 6.82 s) with the test gauge on and the INIT preset, exports it
#   on the dummy engine and prints when the gauge's swing stops and comes back (switch_times.py);
#   no plug-in follows it on the track.
# Environment: BUILD_DIR (build), RATE (48000), BLOCK (256), SECONDS_RECORDED (10), JACK_NAME
# (the JACK server to start; tessmar-exports-PID). Exits 77 (skipped) when Ardour or JACK is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
preset="CHAOS FAST Level 6dB"
after=
after_set=0
slot=
keep=0
lane=0
max_click=
while [ $# -gt 0 ]; do
  case "$1" in
    --preset) preset=$2; shift 2 ;;
    --slot) slot=$2; shift 2 ;;
    --after) after=$2; after_set=1; shift 2 ;;
    --max-click-db) max_click=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --lane) lane=1; preset=INIT; after=; after_set=1; shift ;;
    *) echo "ardour-exports: unknown argument $1" >&2; exit 2 ;;
  esac
done
for tool in ardour7-lua jackd jack_rec jack_lsp; do
  command -v "$tool" > /dev/null || { echo "ardour-exports: needs $tool (Debian packages ardour and jackd2): skipped" >&2; exit 77; }
done
build=${BUILD_DIR:-build}
[ "$after_set" = 1 ] || [ -n "$slot" ] || after=urn:ardour:a-delay
if [ -n "$slot" ]; then
  [[ "$slot" =~ ^[0-9]+$ ]] || { echo "ardour-exports: --slot takes an effect type number" >&2; exit 2; }
  base=$build
  build=$base-slot$slot
  if [ ! -x "$build/tools/tessmar-render" ]; then
    mkdir -p "$build"
    python3 tools/ardour/structure_with_slot.py resources/default_structure.xml "$slot" "$build/structure.xml"
    launcher=()
    command -v ccache > /dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
      -DTESSMAR_STRUCTURE_DOCUMENT="$(realpath "$build")/structure.xml" > "$build/configure.log"
    cmake --build "$build" -j "${JOBS:-$(nproc)}" --target Tessmar_VST3 Tessmar_LV2 tessmar-render > "$build/build.log"
  fi
fi
rate=${RATE:-48000}
block=${BLOCK:-256}
seconds=${SECONDS_RECORDED:-10}
jack_name=${JACK_NAME:-tessmar-exports-$$}
vst3="$build/plugin/Tessmar_artefacts/Release/VST3/TORV Tessmar.vst3"
lv2="$build/plugin/Tessmar_artefacts/Release/LV2/TORV Tessmar.lv2"
[ -d "$vst3" ] && [ -d "$lv2" ] || { echo "ardour-exports: build the plug-in first ($build)" >&2; exit 2; }

work=$(mktemp -d)
jack_pid=
cleanup() {
  if [ -n "$jack_pid" ]; then kill "$jack_pid" 2>/dev/null || true; wait "$jack_pid" 2>/dev/null || true; fi
  if [ "$keep" = 1 ]; then echo "work folder: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
export HOME=$work/home
unset XDG_CONFIG_HOME
mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$HOME/.config/ardour7/export" "$HOME/.config/ardour7/scripts" "$work/out"
# Older than the scanner's cache, which Ardour takes only when it is newer than the module.
cp -rp "$vst3" "$HOME/.vst3/"
cp -rp "$lv2" "$HOME/.lv2/"
cp tools/ardour/steady_input.lua "$HOME/.config/ardour7/scripts/"
# Ardour knows a VST3 only from its scanner's cache.
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q -f "$HOME/.vst3/TORV Tessmar.vst3"

# 32-bit float WAV at the session's rate, no metadata: the export the Lua script asks for.
cat > "$HOME/.config/ardour7/export/tessmar-float.format" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<ExportFormatSpecification name="Tessmar float WAV" id="9e1f2c3d-4b5a-4c6d-8e7f-0a1b2c3d4e5f" with-cue="false" with-toc="false" with-mp4chaps="false" command="" analyse="false" soundcloud-upload="false">
  <Encoding id="F_WAV" type="T_Sndfile" extension="wav" name="WAV" has-sample-format="true" channel-limit="256"/>
  <SampleRate rate="1"/>
  <SRCQuality quality="SRC_SincBest"/>
  <EncodingOptions>
    <Option name="sample-format" value="SF_Float"/>
    <Option name="dithering" value="D_None"/>
    <Option name="tag-metadata" value="false"/>
    <Option name="tag-support" value="false"/>
    <Option name="broadcast-info" value="false"/>
  </EncodingOptions>
  <Processing>
    <Normalize enabled="false" loudness="no" dbfs="0" lufs="-23" dbtp="-1"/>
    <Silence>
      <Start><Trim enabled="false"/><Add enabled="false"><Duration format="Timecode" hours="0" minutes="0" seconds="0" frames="0"/></Add></Start>
      <End><Trim enabled="false"/><Add enabled="false"><Duration format="Timecode" hours="0" minutes="0" seconds="0" frames="0"/></Add></End>
    </Silence>
  </Processing>
</ExportFormatSpecification>
XML
cat > "$HOME/.config/ardour7/export/tessmar-float.preset" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="5a3c9d4e-2b17-4f0a-9c61-7e8d0b2a4f11" name="Tessmar float WAV">
  <ExportFormat id="9e1f2c3d-4b5a-4c6d-8e7f-0a1b2c3d4e5f"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="0"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="1"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
XML

# The first instance writes the factory presets; every later one starts with the preset asked for.
"$build/tools/tessmar-render" --out "$work/first.wav" --seconds 0.1 > /dev/null
presets="$HOME/.config/TORV Audio/TORV Tessmar/Presets"
[ -f "$presets/$preset.txt" ] || { echo "ardour-exports: no factory preset \"$preset\"" >&2; exit 2; }
[ "$preset" = INIT ] || cp "$presets/$preset.txt" "$presets/INIT.txt"

# A client that a loaded machine keeps waiting is not thrown out after JACK's usual half second
# (below the 5 s watchdog of a realtime server).
JACK_DEFAULT_SERVER=$jack_name jackd -n "$jack_name" -t 4000 -d dummy -r "$rate" -p "$block" > "$work/jackd.log" 2>&1 &
jack_pid=$!
export JACK_DEFAULT_SERVER=$jack_name
export TESSMAR_RATE=$rate TESSMAR_BLOCK=$block
# Until the server answers (a loaded machine takes longer to bring it up), without starting one.
for _ in $(seq 1 600); do
  JACK_NO_START_SERVER=1 jack_lsp > /dev/null 2>&1 && break
  kill -0 "$jack_pid" 2>/dev/null || { cat "$work/jackd.log" >&2; echo "ardour-exports: jackd ended" >&2; exit 1; }
  sleep 0.1
done
JACK_NO_START_SERVER=1 jack_lsp > /dev/null 2>&1 || { echo "ardour-exports: jackd did not answer within 60 s" >&2; exit 1; }

lua() { timeout 300 ardour7-lua "$@" >> "$work/ardour.log" 2>&1; }
# An export counts when its script says it wrote the file (see export_session.lua); Ardour 7.3's
# own abort in an export's teardown is tried again.
export_to() { # ENGINE OUT [again]: with "again" a second export from the same load, OUT-again
  local last=$2
  [ "${3:-}" = again ] && last=$2-again
  for _ in 1 2 3; do
    TESSMAR_ENGINE=$1 TESSMAR_OUT=$2 TESSMAR_AGAIN=${3:-} lua tools/ardour/export_session.lua || true
    grep -qxF "exported $last.wav" "$work/ardour.log" && [ -s "$2.wav" ] && [ -s "$last.wav" ] && return 0
  done
  echo "ardour-exports: no export $2.wav" >&2
  exit 1
}
# A session counts when its script says it saved it: Ardour 7.3 crashes now and then as a script
# closes a session.
make_session() { # FORMAT SESSION
  for _ in 1 2 3; do
    rm -rf "$2"
    TESSMAR_SESSION=$2 TESSMAR_FORMAT=$1 TESSMAR_SECONDS=$seconds TESSMAR_AFTER=$after \
      lua tools/ardour/make_session.lua || true
    grep -qxF "saved $2" "$work/ardour.log" && return 0
  done
  echo "ardour-exports: no session $2" >&2
  exit 1
}
compare() { python3 tools/ardour/compare_wavs.py "$@"; }
status=0
for format in vst3 lv2; do
  session=$work/session-$format
  make_session "$format" "$session"
  if [ "$lane" = 1 ]; then
    # The recording counts when its script says it saved the session again.
    sed -i "s|^saved $session\$|(&)|" "$work/ardour.log"
    recorded=0
    for _ in 1 2 3; do
      TESSMAR_SESSION=$session TESSMAR_ALSO="Test Gauge=1" lua tools/ardour/record_lane.lua || true
      grep -qxF "saved $session" "$work/ardour.log" && recorded=1 && break
    done
    [ "$recorded" = 1 ] || { echo "ardour-exports: no lane recorded in $session" >&2; exit 1; }
    TESSMAR_SESSION=$session export_to "None (Dummy)" "$work/out/$format-lane"
    echo "$format, Tess Level recorded on, off at 3.9 s, on at 6.82 s: $(python3 tools/ardour/switch_times.py "$work/out/$format-lane.wav" --rate "$rate")"
    continue
  fi
  TESSMAR_SESSION=$session export_to "None (Dummy)" "$work/out/$format-dummy-1" again
  TESSMAR_SESSION=$session export_to JACK "$work/out/$format-jack-1" again
  TESSMAR_SESSION=$session export_to "None (Dummy)" "$work/out/$format-dummy-2"
  TESSMAR_SESSION=$session export_to JACK "$work/out/$format-jack-2"
  o=$work/out/$format
  check() { # LABEL FIRST SECOND OPTION...
    local label=$1 result
    shift
    if result=$(compare "$@"); then echo "$label: $result"; else echo "$label: $result (FAILED)"; status=1; fi
  }
  check "$format, dummy engine, two exports" "$o-dummy-1.wav" "$o-dummy-2.wav" --identical
  check "$format, JACK, two exports" "$o-jack-1.wav" "$o-jack-2.wav" --identical
  check "$format, dummy engine, a roll after a roll" "$o-dummy-1.wav" "$o-dummy-1-again.wav" --identical
  check "$format, JACK, a roll after a roll" "$o-jack-1.wav" "$o-jack-1-again.wav" --identical
  check "$format, dummy engine against JACK" "$o-dummy-1.wav" "$o-jack-1.wav" --max-dbfs -60

  # Live input: three play starts recorded as they sound on the master bus. They count when the
  # script got to the end of its rolls, whatever Ardour does as it closes; a crash before is tried again.
  played=0
  live=$work/out/$format-live.wav
  for _ in 1 2 3; do
    rm -f "$live"
    TESSMAR_SESSION=$session lua tools/ardour/roll_live.lua &
    player=$!
    until grep -q '^ready' "$work/ardour.log" 2>/dev/null; do sleep 0.2; kill -0 $player 2>/dev/null || break; done
    # Ardour's headless session names its JACK ports without a client name (":Master/audio_out 1").
    mapfile -t master < <(jack_lsp | grep 'Master/audio_out')
    jack_rec -f "$live" -d 10 -b 24 "${master[@]}" >> "$work/jack_rec.log" 2>&1 &
    recorder=$!
    wait $player || true
    wait $recorder || true
    # A recording counts with it: on a loaded machine the recorder may miss the ports or the server.
    grep -qx 'done' "$work/ardour.log" && [ -s "$live" ] && played=1
    sed -i 's/^ready/(ready)/; s/^done$/(done)/' "$work/ardour.log"
    [ "$played" = 1 ] && break
  done
  if [ "$played" != 1 ]; then
    tail -n 20 "$work/jack_rec.log" >&2 || true
    echo "ardour-exports: the live rolls failed" >&2
    status=1
    continue
  fi
  echo "$format, live input with three play starts (about 2.7 s apart):"
  python3 tools/ardour/level_steps.py "$live" --rate "$rate" ${max_click:+--max-db "$max_click"} \
    ${slot:+--steps 20} \
    | sed 's/^/  /' || { echo "  (FAILED: a change above $max_click dB)"; status=1; }
done
exit $status

#!/usr/bin/env bash
# A session of many instances in Ardour 7 without a screen (ardour7-lua, tools/ardour/instances_session.lua)
# on JACK (jackd2's dummy driver, realtime, 48 kHz, 64-frame periods): for the plug-in's LV2, its VST3
# and Dragonfly Plate, taking turns, the memory and time 16 instances take as they are added and the
# late cycles JACK reports over a stopped and a rolling phase (its "was not finished" lines; the
# session without any plug-in comes first, as the machine's own share). The tracks' inputs are the
# dummy driver's silence.
#   bash bench/peers/ardour_instances.sh [BUILD_DIR] [PAIRS] [SECONDS] [FORMATS...]
# FORMATS default to "lv2 vst3"; each is set beside the plate in every pair. Needs the Debian packages
# ardour, jackd2 and dragonfly-reverb-lv2; runs in a private HOME holding the built bundles.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
pairs=${2:-3}
seconds=${3:-60}
shift $(($# < 3 ? $# : 3))
formats=(lv2 vst3)
[ $# -gt 0 ] && formats=("$@")
for tool in ardour7-lua jackd; do
  command -v "$tool" > /dev/null || { echo "ardour_instances: needs $tool" >&2; exit 77; }
done
vst3="$build/plugin/Tessmar_artefacts/Release/VST3/TORV Tessmar.vst3"
lv2="$build/plugin/Tessmar_artefacts/Release/LV2/TORV Tessmar.lv2"
[ -d "$vst3" ] && [ -d "$lv2" ] || { echo "ardour_instances: build the plug-in first ($build)" >&2; exit 2; }
work=$(mktemp -d)
jack_pid=
cleanup() {
  if [ -n "$jack_pid" ]; then kill "$jack_pid" 2>/dev/null || true; wait "$jack_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/home
unset XDG_CONFIG_HOME XDG_DATA_HOME
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
cp -rp "$vst3" "$HOME/.vst3/"
cp -rp "$lv2" "$HOME/.lv2/"
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q -f "$HOME/.vst3/TORV Tessmar.vst3"
export JACK_DEFAULT_SERVER=tessmar-instances-$$
jackd -n "$JACK_DEFAULT_SERVER" -R -d dummy -r 48000 -p 64 > "$work/jackd.log" 2>&1 &
jack_pid=$!
sleep 2
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
run() { # PLUGIN
  local session=$work/session-$1-$RANDOM
  TESSMAR_SESSION=$session TESSMAR_PLUGIN=$1 TESSMAR_TRACKS=16 TESSMAR_SECONDS=$seconds \
    TESSMAR_JACK_LOG=$work/jackd.log timeout $((4 * seconds + 120)) ardour7-lua tools/ardour/instances_session.lua 2>&1 |
    grep -E "^(instances|late) " || echo "ardour_instances: the $1 session failed" >&2
  rm -rf "$session"
}
run none
for _ in $(seq 1 "$pairs"); do
  for format in "${formats[@]}"; do
    run "$format"
    run plate
  done
done

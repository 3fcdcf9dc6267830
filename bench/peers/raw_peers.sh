#!/usr/bin/env bash
# The raw host's rows (bench/peers/raw_host.cpp): the plug-in beside its peers in one process,
# warm bursts, paced blocks and many instances, each side hosted by lilv alone.
#   bash bench/peers/raw_peers.sh [BUILD_DIR] [CPU] [ROUNDS]
# The peers are Debian's (apt install calf-plugins dragonfly-reverb-lv2, or a private folder named
# by TESSMAR_PEER_LV2 as compare_peers.sh describes). With CPU given, everything runs pinned to that
# core. The plug-in runs in a temporary HOME.
set -euo pipefail
build=${1:-build}
cpu=${2:-}
rounds=${3:-5}
host="$build/bench/peers/raw_host"
pin=()
if [ -n "$cpu" ]; then pin=(--cpu "$cpu"); fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home"
unset XDG_CONFIG_HOME XDG_DATA_HOME
chaos="tessmar:CHAOS FAST Level 6dB"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for position in jalv ardour; do
  "$host" bursts tessmar tools --block 64 --position "$position" --rounds "$rounds" "${pin[@]}"
  "$host" bursts "$chaos" plate --block 64 --position "$position" --rounds "$rounds" "${pin[@]}"
done
"$host" bursts "$chaos" plate --block 16 --position ardour --rounds "$rounds" "${pin[@]}"
"$host" bursts tessmar plate --block 1 --position ardour --rounds "$rounds" --seconds 0.25 "${pin[@]}"
"$host" paced tessmar tools --block 64 --position ardour --rounds "$rounds" --blocks 750 "${pin[@]}"
"$host" paced "$chaos" plate --block 64 --position ardour --rounds "$rounds" --blocks 750 "${pin[@]}"
for plugin in tessmar "$chaos" plate tools delay; do
  "$host" instances "$plugin" --count 10 --blocks 100 "${pin[@]}"
done

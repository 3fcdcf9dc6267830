#!/usr/bin/env bash
# Measures the message thread's CPU while the editor sits idle with audio running: the editor host
# opens the editor on a private Xvfb screen, lets it settle for 3 s, then the message thread's CPU
# time is read from /proc over the next 10 s. Goal: under 1 % of one core.
#   tools/editor-idle-cpu.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tool="$build/tools/tessmar-editor-host"
[ -x "$tool" ] || { echo "build tessmar-editor-host first ($tool)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"
unset XDG_CONFIG_HOME
printf 'wait 14000\n' > "$work/idle.script"

XVFB_SCREEN=2560x1415x24 tools/xvfb-test.sh bash -c \
  '"$1" --script "$2" --log "$3" & echo $! > "$4"; wait $!' _ \
  "$tool" "$work/idle.script" "$work/idle.log" "$work/pid" &
runner=$!

for _ in $(seq 1 100); do [ -s "$work/pid" ] && break; sleep 0.05; done
pid=$(cat "$work/pid")
ticks() { awk '{ print $14 + $15 }' "/proc/$pid/task/$pid/stat"; }
sleep 3
t0=$(ticks); s0=$(date +%s.%N)
sleep 10
t1=$(ticks); s1=$(date +%s.%N)
wait "$runner"
hz=$(getconf CLK_TCK)
awk -v t0="$t0" -v t1="$t1" -v s0="$s0" -v s1="$s1" -v hz="$hz" 'BEGIN {
  pct = 100 * (t1 - t0) / hz / (s1 - s0);
  printf "message thread CPU over %.1f s of idle editor with audio running: %.2f %% of one core (goal < 1 %%)\n", s1 - s0, pct }'

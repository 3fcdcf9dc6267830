#!/usr/bin/env bash
# Measures the message thread's CPU while the editor sits idle with audio running: the editor host
# opens the editor on a private Xvfb screen, lets it settle for 5 s (the cover fade is over), then the
# message thread's CPU time is read from /proc over the next 10 s. Goal: under 0.5 % of one core.
# With --paused the fake audio thread stops first: the editor then drives the engine itself with a
# silent block every 11 ms, and the spacing of those blocks over the same 10 s is reported too.
# With --floor no editor runs: the same message loop wakes on the editor's tick source every 11 ms
# and does nothing, which is what the paused editor's wake-ups alone cost on this machine.
# With --floor-drive the same loop also drives the engine on each wake-up as the paused editor must
# (no editor; the engine's posts for it are dropped): the least the paused editor can cost here.
# With --floor-window that loop also has an empty window on screen, whose JUCE peer paints from a
# timer of its own: the least a paused editor on JUCE's public API can cost.
#   tools/editor-idle-cpu.sh [--paused | --floor | --floor-drive | --floor-window] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
paused=0
floor=0
if [ "${1:-}" = "--paused" ]; then paused=1; shift; fi
floor_args=""
if [ "${1:-}" = "--floor" ]; then floor=1; shift; fi
if [ "${1:-}" = "--floor-drive" ]; then floor=1; floor_args="--drive"; shift; fi
if [ "${1:-}" = "--floor-window" ]; then floor=1; floor_args="--drive --window"; shift; fi
build=${1:-build}
tool="$build/tools/tessmar-editor-host"
[ "$floor" = 1 ] && tool="$build/tools/tessmar-idle-floor"
[ -x "$tool" ] || { echo "build $(basename "$tool") first ($tool)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"
unset XDG_CONFIG_HOME
if [ "$paused" = 1 ]; then
  printf 'audio pause\nwait 16000\n' > "$work/idle.script"
  what="idle editor, audio paused"
else
  printf 'wait 16000\n' > "$work/idle.script"
  what="idle editor, audio running"
fi

if [ "$floor" = 1 ]; then
  what="a message loop woken every 11 ms with nothing to do (no editor)"
  [ -n "$floor_args" ] && what="a message loop woken every 11 ms to drive the engine (no editor)"
  [ "$floor_args" = "--drive --window" ] && what="a message loop woken every 11 ms to drive the engine, with an empty window"
  XVFB_SCREEN=2560x1415x24 tools/xvfb-test.sh bash -c \
    '"$1" $3 11 16 > /dev/null & echo $! > "$2"; wait $!' _ "$tool" "$work/pid" "$floor_args" &
else
  XVFB_SCREEN=2560x1415x24 tools/xvfb-test.sh bash -c \
    '"$1" --script "$2" --log "$3" & echo $! > "$4"; wait $!' _ \
    "$tool" "$work/idle.script" "$work/idle.log" "$work/pid" &
fi
runner=$!

for _ in $(seq 1 100); do [ -s "$work/pid" ] && break; sleep 0.05; done
pid=$(cat "$work/pid")
task="/proc/$pid/task/$pid"
# CPU time in nanoseconds from schedstat where the kernel keeps it (clock ticks of 10 ms are too
# coarse for a few milliseconds a second), else from stat; and the thread's wake-ups (voluntary
# context switches), each of which costs far more than the work done on most of them.
if [ -r "$task/schedstat" ]; then
  cpu_ns() { awk '{ print $1 }' "$task/schedstat"; }
else
  hz=$(getconf CLK_TCK)
  cpu_ns() { awk -v hz="$hz" '{ printf "%.0f\n", ($14 + $15) * 1e9 / hz }' "$task/stat"; }
fi
wakes() { awk '/^voluntary_ctxt_switches/ { print $2 }' "$task/status"; }
# Page faults of the thread (minor and major): a steady stream of them while nothing changes means
# memory is being newly written or copied on write, which the CPU figure then includes.
faults() { sed 's/.*) //' "$task/stat" | awk '{ print $8 + $10 }'; }
sleep 5
c0=$(cpu_ns); w0=$(wakes); f0=$(faults); s0=$(date +%s.%N)
sleep 10
c1=$(cpu_ns); w1=$(wakes); f1=$(faults); s1=$(date +%s.%N)
wait "$runner"
goal=" (goal < 0.5 %)"
[ "$floor" = 1 ] && goal=""
awk -v what="$what" -v goal="$goal" -v c0="$c0" -v c1="$c1" -v w0="$w0" -v w1="$w1" -v f0="$f0" -v f1="$f1" -v s0="$s0" -v s1="$s1" 'BEGIN {
  d = s1 - s0;
  printf "message thread CPU over %.1f s of %s: %.2f %% of one core%s, %.0f wake-ups/s (%.0f us each), %.1f page faults/s\n",
         d, what, 100 * (c1 - c0) / 1e9 / d, goal, (w1 - w0) / d, (w1 > w0 ? (c1 - c0) / 1e3 / (w1 - w0) : 0), (f1 - f0) / d }'
if [ "$paused" = 1 ]; then
  # The drive's blocks from about the start of the measured 10 s (they begin a second after the
  # pause, some 4 s before it) for 10 s.
  awk '/^watchdog drive .* ran=1/ { sub(/.*ms=/, ""); ms[n++] = $1 + 0 }
       END {
         if (n < 3) { print "engine drive: too few blocks"; exit }
         from = ms[0] + 4000; to = from + 10000
         for (i = 1; i < n; ++i) if (ms[i - 1] >= from && ms[i] <= to) {
           d = ms[i] - ms[i - 1]; s += d; ++k; if (d > worst) worst = d; if (best == 0 || d < best) best = d
           if (d >= 9 && d <= 13) ++near }
         printf "engine drive while paused: %d blocks, spacing mean %.2f ms, min %d ms, worst %d ms, %.1f %% within 11 +- 2 ms\n",
                k + 1, s / k, best, worst, 100 * near / k }' "$work/idle.log"
fi

#!/usr/bin/env bash
# Opens and closes the editor 200 times in tessmar-editor-host built with ThreadSanitizer (a separate
# build folder), on a private Xvfb screen, with the fake audio thread running 64-sample blocks and
# knob posts in flight. Any data race ends the run with a report; the editor-open flag must read 0
# at the end.
#   tools/editor-host-tsan.sh [BUILD_DIR]     (default build-tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-tsan}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSMAR_SANITIZE=thread \
  -DTESSMAR_TESTS=OFF -DTESSMAR_BENCH=OFF > /dev/null
cmake --build "$build" -j "${JOBS:-4}" --target tessmar-editor-host
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"
unset XDG_CONFIG_HOME
{
  echo "wait 200"
  for _ in $(seq 1 200); do
    echo "close"
    echo "open"
    echo "post engine 1059 e=1"
    echo "post engine 1061 e=1 v1=0.3"
    echo "command 5078"
    echo "wait 3"
  done
  echo "close"
  echo "dump $work/closed.txt"
} > "$work/cycles.script"
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
tools/xvfb-test.sh "$build/tools/tessmar-editor-host" --block 64 --script "$work/cycles.script" \
  --log "$work/cycles.log"
grep -qx "editor-open 0" "$work/closed.txt" || { echo "editor-open flag not 0 after the last close" >&2; exit 1; }
echo "200 open/close cycles at 64-sample blocks under ThreadSanitizer: no report, editor-open 0"

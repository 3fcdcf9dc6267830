#!/usr/bin/env bash
# Opens and closes the editor 100 times in tessmar-editor-host built with AddressSanitizer and
# LeakSanitizer (a separate build folder), on a private Xvfb screen, with audio running. Any leak,
# overflow or use after free ends the run with a report; the editor-open flag must read 0 at the end.
#   tools/editor-host-asan.sh [BUILD_DIR]     (default build-asan)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-asan}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSMAR_SANITIZE=address \
  -DTESSMAR_TESTS=OFF -DTESSMAR_BENCH=OFF > /dev/null
cmake --build "$build" -j "${JOBS:-4}" --target tessmar-editor-host
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"
unset XDG_CONFIG_HOME
{
  echo "wait 100"
  for _ in $(seq 1 100); do
    echo "close"
    echo "open"
    echo "command 5078"
    echo "wait 5"
  done
  echo "close"
  echo "dump $work/closed.txt"
} > "$work/cycles.script"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=23
tools/xvfb-test.sh "$build/tools/tessmar-editor-host" --script "$work/cycles.script" --log "$work/cycles.log"
grep -qx "editor-open 0" "$work/closed.txt" || { echo "editor-open flag not 0 after the last close" >&2; exit 1; }
echo "100 open/close cycles under AddressSanitizer and LeakSanitizer: no report, editor-open 0"

#!/usr/bin/env bash
# Opens and closes the editor many times in tessmar-editor-host built with a sanitizer (a separate
# build folder), on a private Xvfb screen, with audio running. Any report ends the run; the
# editor-open flag must read 0 at the end.
#   thread: ThreadSanitizer, 200 cycles with the fake audio thread at 64-sample blocks and knob
#           posts in flight (default folder build-tsan)
#   address, address,undefined: AddressSanitizer with LeakSanitizer (and UBSan), 100 cycles
#           (default folder build-asan)
#   tools/editor-host-sanitizer.sh thread|address|address,undefined [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
sanitize=${1:?"usage: $0 thread|address|address,undefined [BUILD_DIR]"}
case "$sanitize" in
  thread) build=${2:-build-tsan}; cycles=200; block=(--block 64); what="ThreadSanitizer" ;;
  address | address,undefined) build=${2:-build-asan}; cycles=100; block=(); what="AddressSanitizer and LeakSanitizer" ;;
  *) echo "unknown sanitizer: $sanitize" >&2; exit 2 ;;
esac
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSMAR_SANITIZE="$sanitize" > /dev/null
cmake --build "$build" -j "${JOBS:-4}" --target tessmar-editor-host
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"
unset XDG_CONFIG_HOME XDG_DATA_HOME
{
  echo "wait $cycles"
  for _ in $(seq 1 "$cycles"); do
    echo "close"
    echo "open"
    if [ "$sanitize" = thread ]; then
      echo "post engine 1059 e=1"
      echo "post engine 1061 e=1 v1=0.3"
      echo "command 5078"
      echo "wait 3"
    else
      echo "command 5078"
      echo "wait 5"
    fi
  done
  echo "close"
  echo "dump $work/closed.txt"
} > "$work/cycles.script"
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=23
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
tools/xvfb-test.sh "$build/tools/tessmar-editor-host" "${block[@]}" --script "$work/cycles.script" \
  --log "$work/cycles.log"
grep -qx "editor-open 0" "$work/closed.txt" || { echo "editor-open flag not 0 after the last close" >&2; exit 1; }
echo "$cycles open/close cycles under $what: no report, editor-open 0"

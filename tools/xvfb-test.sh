#!/usr/bin/env bash
# Runs a command on a private Xvfb screen (size from XVFB_SCREEN, default 2560x1415x24).
# Display numbers are taken at random from 200 up and retried when busy: never :0, which JUCE
# falls back to when DISPLAY is unset, so tests without a screen never reach this one.
set -euo pipefail
screen=${XVFB_SCREEN:-2560x1415x24}
fdfile=$(mktemp)
xvfb_pid=
# A loaded machine's Xvfb can miss SIGTERM and wait on for ever: after two seconds it is killed.
stop_xvfb() {
  [ -n "$xvfb_pid" ] || return 0
  kill "$xvfb_pid" 2>/dev/null || true
  for _ in $(seq 1 100); do
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.02
  done
  kill -KILL "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
}
trap 'stop_xvfb; rm -f "$fdfile"' EXIT
display=
for _ in $(seq 1 30); do
  : > "$fdfile"
  candidate=$((200 + RANDOM % 3000))
  Xvfb ":$candidate" -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$fdfile" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 1 250); do
    { [ -s "$fdfile" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; } && break
    sleep 0.02
  done
  if [ -s "$fdfile" ]; then
    display=$(head -n1 "$fdfile")
    break
  fi
  stop_xvfb
done
[ -n "$display" ] || { echo "xvfb-test: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"
"$@"

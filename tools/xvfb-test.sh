#!/usr/bin/env bash
# Runs a command on a private Xvfb screen (size from XVFB_SCREEN, default 2560x1415x24).
# Xvfb picks a free display itself (-displayfd), so parallel test runs never race for one.
set -euo pipefail
screen=${XVFB_SCREEN:-2560x1415x24}
fdfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$fdfile" 2>/dev/null &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; rm -f "$fdfile"' EXIT
for _ in $(seq 1 200); do
  [ -s "$fdfile" ] && break
  sleep 0.02
done
display=$(head -n1 "$fdfile")
[ -n "$display" ] || { echo "xvfb-test: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"
"$@"

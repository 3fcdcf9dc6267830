#!/usr/bin/env bash
# tools/xvfb-test.sh hands back the command's exit status and leaves no server behind, also when the
# server does not end on SIGTERM (a loaded machine's Xvfb once took a test's run to ctest's timeout
# after the test itself had passed). The server here is a stand-in found first on PATH.
#   xvfb_screen_test.sh XVFB_TEST_SCRIPT
set -euo pipefail
script=$1
dir=$(mktemp -d)
# Whatever the outcome, no stand-in outlives the test.
cleanup() {
  if [ -f "$dir/pids" ]; then
    while read -r pid; do kill -KILL "$pid" 2>/dev/null || true; done < "$dir/pids"
  fi
  rm -rf "$dir"
}
trap cleanup EXIT

# Writes its display to the -displayfd descriptor, records its pid and ignores SIGTERM.
cat > "$dir/Xvfb" <<'FAKE'
#!/usr/bin/env bash
trap '' TERM
echo $$ >> "$(dirname "$0")/pids"
fd=
while [ $# -gt 0 ]; do
  [ "$1" = -displayfd ] && fd=$2
  shift
done
echo 4242 >&"$fd"
exec {fd}>&-
while :; do sleep 0.1; done
FAKE
chmod +x "$dir/Xvfb"

status=0
start=$(date +%s)
PATH="$dir:$PATH" timeout 60 bash "$script" bash -c '[ "$DISPLAY" = :4242 ] && exit 3' || status=$?
elapsed=$(($(date +%s) - start))
if [ "$status" -ne 3 ]; then
  echo "FAIL: exit status $status, not the command's 3 (124: the script waited on the server)" >&2
  exit 1
fi
if [ "$elapsed" -gt 20 ]; then
  echo "FAIL: the script took ${elapsed} s to stop the server" >&2
  exit 1
fi
while read -r pid; do
  if kill -0 "$pid" 2>/dev/null; then
    echo "FAIL: server $pid still runs" >&2
    exit 1
  fi
done < "$dir/pids"
echo "xvfb-test.sh: status 3 in ${elapsed} s, no server left"

#!/usr/bin/env bash
# Fails with the list of C++ files that do not match .clang-format. Generated sources (*.gen.*) are
# left as their generator writes them.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null; then
  echo "check-format: clang-format is not installed (tools/install-deps.sh installs it)" >&2
  exit 1
fi

files=()
while IFS= read -r f; do
  [ -f "$f" ] && files+=("$f")
done < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' '*.hpp' | grep -v '\.gen\.')
[ ${#files[@]} -ne 0 ] || exit 0

# Many files per clang-format run, several runs at once: one process per file is slow on a busy machine.
status=0
out=$(printf '%s\0' "${files[@]}" | xargs -0 -n 64 -P "$(nproc)" clang-format --dry-run --Werror 2>&1 >/dev/null) || status=$?
if [ "$status" -ne 0 ]; then
  bad=$(grep -oE '^[^:]+\.(cpp|h|hpp):[0-9]+:[0-9]+: error' <<<"$out" | cut -d: -f1 | sort -u || true)
  if [ -z "$bad" ]; then
    echo "check-format: clang-format failed:" >&2
    echo "$out" >&2
    exit 1
  fi
  echo "check-format: these files do not match .clang-format (fix with: clang-format -i FILE):" >&2
  printf '  %s\n' $bad >&2
  exit 1
fi

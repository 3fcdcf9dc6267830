#!/usr/bin/env bash
# Fails with the list of C++ files that do not match .clang-format. Generated sources (*.gen.*) are
# left as their generator writes them.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null; then
  echo "check-format: clang-format is not installed (tools/install-deps.sh installs it)" >&2
  exit 1
fi

bad=()
while IFS= read -r f; do
  [ -f "$f" ] || continue
  if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then
    bad+=("$f")
  fi
done < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' '*.hpp' | grep -v '\.gen\.')

if [ ${#bad[@]} -ne 0 ]; then
  echo "check-format: these files do not match .clang-format (fix with: clang-format -i FILE):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi

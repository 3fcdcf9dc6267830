#!/usr/bin/env bash
# Lists the archive inside a preset text with the system's own tools: the Base64 field between the
# first and second ":" goes through base64 -d, the result through unzip -l.
set -euo pipefail
text=$(cat "$1")
data=${text#*:}
data=${data%%:*}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf '%s' "$data" | base64 -d > "$tmp/preset.zip"
unzip -l "$tmp/preset.zip"

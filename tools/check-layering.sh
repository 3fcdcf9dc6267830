#!/usr/bin/env bash
# Checks the libraries' layers: common/ is below processor/, which is below editor/ and plugin/.
# A source of a lower layer that includes a header only a higher layer has fails the check, with
# the file and the header named.
#   tools/check-layering.sh [ROOT]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
status=0

# check LOWER HIGHER...: no "header" included in LOWER/ names a path under a HIGHER/ folder (each
# library's folder is its include root), unless LOWER or the including file's folder has it too.
check() {
  local lower=$1
  shift
  [ -d "$root/$lower" ] || return 0
  while IFS=: read -r file header; do
    [ -e "$root/$lower/$header" ] && continue
    [ -e "$(dirname "$file")/$header" ] && continue
    for higher in "$@"; do
      if [ -e "$root/$higher/$header" ]; then
        echo "layering: ${file#"$root"/} includes \"$header\" from $higher/" >&2
        status=1
      fi
    done
  done < <(grep -rHoE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^"]+"' "$root/$lower" --include='*.h' --include='*.cpp' |
           sed -E 's/:[[:space:]]*#[[:space:]]*include[[:space:]]+"/:/; s/"$//')
}

check common processor editor plugin
check processor editor plugin

# The editor is built on JUCE's published API: no window-system or renderer internals, no casts to
# JUCE's private bases or away from its read-only objects, no timer of its own beside JUCE's. One file
# may reach them, only in a build with the TESSMAR_EDITOR_JUCE_INTERNALS option (off by default).
internals='X11Symbols|XWindowSystem|JUCE_GUI_BASICS_INCLUDE_XHEADERS|juce_gui_basics/native|RenderingHelpers|'
internals+='const_cast<(const )?juce::Displays|\(juce::Timer ?\*\)|LinuxEventLoop|timerfd'
if [ -d "$root/editor" ]; then
  while IFS= read -r hit; do
    echo "layering: ${hit#"$root"/} uses JUCE internals" >&2
    status=1
  done < <(grep -rnE "$internals" "$root/editor" --include='*.h' --include='*.cpp' |
           grep -vE "^$root/editor/window/juce_internals\.cpp:" || true)
fi
exit $status

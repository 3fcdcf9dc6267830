#!/usr/bin/env bash
# Checks the libraries' layers. Each library may include headers of the libraries listed for it
# below and of no other; a source that includes a header only a library outside its list has fails
# the check, with the file and the header named. The build refuses most such includes by itself (each
# library hands out only its face, see cmake/Layers.cmake); this also finds the ones a face lets
# through on its way to a higher layer (the editor reaching the effects through the processor).
#   tools/check-layering.sh [ROOT]
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd -P)
status=0

# The order of the layers, lowest first: each library and the libraries it builds on.
layers=(
  "dsp:"
  "shapes:dsp"
  "common:shapes dsp"
  "effect_algorithms:dsp"
  "effects:effect_algorithms shapes dsp"
  "engine:effects effect_algorithms shapes dsp"
  "processor:engine effects shapes common dsp"
  "editor:processor engine shapes common"
  "plugin:editor processor"
)
libraries=()
for entry in "${layers[@]}"; do libraries+=("${entry%%:*}"); done

# check LIBRARY ALLOWED...: no "header" included in LIBRARY/ names a path under another library's
# folder (each library's folder is its include root) outside ALLOWED, unless LIBRARY or the including
# file's folder has it too; and no relative path leaves LIBRARY/ at all, whatever it reaches: another
# library's headers come through its face, by their own names (the build refuses these too, see
# cmake/include_guard.py).
check() {
  local library=$1
  shift
  [ -d "$root/$library" ] || return 0
  local forbidden=()
  for other in "${libraries[@]}"; do
    [ "$other" = "$library" ] && continue
    [[ " $* " == *" $other "* ]] && continue
    forbidden+=("$other")
  done
  while IFS=: read -r file header; do
    if [[ "/$header/" == */../* ]]; then
      # Looked for beside the including file first, then from the library's root.
      local reached=""
      for base in "$(dirname "$file")" "$root/$library"; do
        if [ -e "$base/$header" ]; then
          reached=$(realpath -m "$base/$header")
          break
        fi
      done
      if [ -n "$reached" ] && [[ "$reached" != "$root/$library/"* ]]; then
        local owner=${reached#"$root"/}
        [ "$owner" = "$reached" ] || owner=${owner%%/*}
        echo "layering: ${file#"$root"/} includes \"$header\" from $owner/ by a relative path" >&2
        status=1
      fi
      continue
    fi
    [ -e "$root/$library/$header" ] && continue
    [ -e "$(dirname "$file")/$header" ] && continue
    for other in "${forbidden[@]}"; do
      if [ -e "$root/$other/$header" ]; then
        echo "layering: ${file#"$root"/} includes \"$header\" from $other/" >&2
        status=1
      fi
    done
  done < <(grep -rHoE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^"]+"' "$root/$library" --include='*.h' --include='*.cpp' |
           sed -E 's/:[[:space:]]*#[[:space:]]*include[[:space:]]+"/:/; s/"$//')
}

for entry in "${layers[@]}"; do
  # shellcheck disable=SC2086 # the list splits into its names
  check "${entry%%:*}" ${entry#*:}
done

# The editor is built on JUCE's published API: no window-system or renderer internals, no casts to
# JUCE's private bases or away from its read-only objects, no timer of its own beside JUCE's.
internals='X11Symbols|XWindowSystem|JUCE_GUI_BASICS_INCLUDE_XHEADERS|juce_gui_basics/native|RenderingHelpers|'
internals+='const_cast<(const )?juce::Displays|\(juce::Timer ?\*\)|LinuxEventLoop|timerfd'
if [ -d "$root/editor" ]; then
  while IFS= read -r hit; do
    echo "layering: ${hit#"$root"/} uses JUCE internals" >&2
    status=1
  done < <(grep -rnE "$internals" "$root/editor" --include='*.h' --include='*.cpp' || true)
fi
exit $status

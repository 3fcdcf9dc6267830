#!/usr/bin/env bash
# The plug-in's shared objects export their format's entry points and nothing of ours: a host that
# loads the VST3 and the LV2 in one process (Ardour) unifies what both export as unique symbols
# (GCC's for function-local statics of inline functions), and one format then worked with the
# other's statics (its preset list read the cache with the other's JUCE identifiers and found every
# entry empty). The C++ library's own exports (std::) stay, as its headers ask.
#   plugin_exports_test.sh LIBRARY ENTRY_POINT...
set -euo pipefail
library=$1
shift
# Mangled names: the C++ library's are those in its namespace (std, or a standard abbreviation),
# including their typeinfo, vtables and the statics of its functions.
exported=$(nm -D --defined-only "$library" | cut -d' ' -f3 |
  grep -v -E '^_Z(Z|GVZ|T[ISV])?N?K?S[tabsiod]' || true)
expected=$(printf '%s\n' "$@" | sort)
actual=$(sort <<< "$exported")
if [ "$actual" != "$expected" ]; then
  echo "FAIL: $library exports more than its entry points:" >&2
  comm -13 <(echo "$expected") <(echo "$actual") | c++filt | head -40 >&2
  exit 1
fi
echo "exports of $(basename "$library"): ok"

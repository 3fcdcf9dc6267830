#!/usr/bin/env bash
# Steinberg's VST3 validator in extensive mode on the built bundle: every test must pass. The
# validator lives beside the project (../shared/tools, as CI has it); without it the test is skipped.
#   vst3_validator_test.sh VALIDATOR BUNDLE
set -uo pipefail
validator=$1
bundle=$2
if [ ! -x "$validator" ]; then
  echo "skipped: Steinberg's VST3 validator is not at $validator (../shared/tools beside the project)"
  exit 77
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# The plug-in's settings and presets go to a private home.
out=$(env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$home" "$validator" -e "$bundle" 2>&1)
status=$?
result=$(grep -E '^Result: [0-9]+ tests passed, [0-9]+ tests failed' <<<"$out" | tail -n 1)
if [ "$status" -ne 0 ] || ! grep -q ', 0 tests failed' <<<"$result"; then
  grep -E 'ERROR|Failed|^Result' <<<"$out" >&2
  echo "the validator failed (exit $status): ${result:-no result line}" >&2
  exit 1
fi
echo "$result"

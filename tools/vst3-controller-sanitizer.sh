#!/usr/bin/env bash
# The VST3 through a raw host under ThreadSanitizer: the plug-in and vst3_raw_tests built with
# -fsanitize=thread in a build folder of their own (default build-tsan, the folder
# tools/editor-host-sanitizer.sh thread uses too), then vst3_raw_tests run whole, REPEAT times
# (default 3): states loaded on one thread while another tears the controller down and makes a new
# one, a host that sets values while a load is announced, hostile values, floods of MIDI. Any report
# ends the run and fails it. CI runs it after tools/test-sanitized.sh.
#   tools/vst3-controller-sanitizer.sh [BUILD_DIR]   (JOBS as in tools/test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-tsan}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSMAR_SANITIZE=thread > /dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target Tessmar_VST3 vst3_raw_tests
# The test binary runs in a fresh HOME of its own; the variables are cleared here as well.
unset XDG_CONFIG_HOME XDG_DATA_HOME
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
"$build/tests/host/vst3_raw_tests" --gtest_repeat="${REPEAT:-3}" --gtest_brief=1
echo "vst3_raw_tests ${REPEAT:-3} times under ThreadSanitizer: no report"

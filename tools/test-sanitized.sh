#!/usr/bin/env bash
# Builds the suites below the editor (the DSP library, the shapes, the engine, the effects and the
# processor: the tests labelled "sanitized", see tests/CMakeLists.txt) with AddressSanitizer,
# LeakSanitizer and UndefinedBehaviorSanitizer in a build tree of their own, and runs them. Any
# report fails its test. CI runs this after tools/test.sh, which installs the packages.
#   tools/test-sanitized.sh [BUILD_DIR]   (default build-sanitized; JOBS as in tools/test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${1:-build-sanitized}
JOBS=${JOBS:-$(nproc)}
# Sanitizers apply to our code; JUCE's sources compile plainly (its largest units take several
# times longer instrumented). -O1 and line tables only: the reports name the lines, and the build
# is much shorter than at -O2 with full debug information.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSMAR_SANITIZE=address,undefined \
  -DTESSMAR_SANITIZE_JUCE=OFF -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
cmake --build "$BUILD_DIR" -j "$JOBS" --target sanitized_tests
export HOME="$(mktemp -d)"
unset XDG_CONFIG_HOME XDG_DATA_HOME
trap 'rm -rf "$HOME"' EXIT
# An error or a leak fails the test; UBSan stops at its first report (-fno-sanitize-recover=all).
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1
ctest --test-dir "$BUILD_DIR" -L sanitized --output-on-failure --no-tests=error -j "$JOBS" --timeout 600

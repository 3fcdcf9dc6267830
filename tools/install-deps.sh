#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the benchmarks and the render tool need.
# Skips what is already present, so a warm machine spends only a dpkg query here.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build ccache pkg-config git clang-format patch python3
  # JUCE 7.0.5 modules and the CMake helpers (juceaide is built from them)
  juce-modules-source juce-modules-source-data
  # what JUCE's GUI, audio and image code link on Linux
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
  libfreetype-dev libfontconfig1-dev libasound2-dev libpng-dev libjpeg-dev lv2-dev
  # the Standalone's JACK audio (JUCE loads libjack at run time; the build needs the headers, and
  # the Standalone's JACK test the server, which it runs on its dummy driver)
  libjack-jackd2-dev jackd2
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev libfftw3-dev unicode-data
  # instruction counts of host calls (callgrind)
  valgrind
  # fuzzing and sanitizer runtimes (clang's libFuzzer)
  clang libclang-rt-14-dev
  # the render tool and host checks (sordi: the schema check lv2_validate runs)
  sox xvfb xauth lilv-utils sordi
  # the raw LV2 host of the peer benchmarks (bench/peers/raw_host.cpp)
  liblilv-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

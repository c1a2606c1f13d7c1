#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need (Ardour among them:
# the plug-in's tests in a real host run its headless Lua session tool), and gives the
# compiler cache room for a few builds of every kind (release and both sanitizers).
# Idempotent: packages already present are skipped; runs as root (no sudo) or through sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache clang lld libclang-rt-14-dev
  libsqlite3-dev zlib1g-dev libpng-dev libfreetype-dev libagg-dev libzip-dev libutf8proc-dev
  libboost-dev libboost-iostreams-dev libfmt-dev nlohmann-json3-dev libmsgpack-cxx-dev
  libutfcpp-dev libkissfft-dev libgig-dev libgtest-dev libgmock-dev libbenchmark-dev
  libsndfile1-dev libx11-dev libxtst-dev xvfb fonts-dejavu-core juce-modules-source-data patchelf
  ardour
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  run() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
  export DEBIAN_FRONTEND=noninteractive
  run apt-get update -qq
  run apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# ccache's own limit (5 GB) holds about two builds of each kind; a limit someone has set stays.
if ccache -p 2>/dev/null | grep -q '^(default) max_size '; then
  ccache --set-config max_size=15G > /dev/null 2>&1 || echo "ccache: could not raise the cache's size limit"
fi

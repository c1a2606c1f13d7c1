#!/usr/bin/env bash
# Installs what is missing, builds the plug-in and the command-line host, and renders the starting
# sound playing the built-in phrase into a WAV file through the built VST 3 plug-in.
# Usage: scripts/demo-render.sh [output.wav] [build-folder]   (default: build/vexakt-demo.wav)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${2:-build}
out=${1:-$build/vexakt-demo.wav}

bash scripts/setup.sh
echo "Building the plug-in and the command-line host in $build/ ..."
mkdir -p "$build"
log="$build/demo-build.log"
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release &&
       cmake --build "$build" --target vexakt-render --parallel "$(nproc)"; } > "$log" 2>&1; then
  tail -n 40 "$log"
  echo "The build failed; the whole output is in $log" >&2
  exit 1
fi
echo "Rendering the starting sound playing the built-in phrase ..."
"$build/tools/vexakt-render/vexakt-render" --vst3 --phrase --builtin 1 --rate 48000 --out "$out"

#!/bin/sh
# Renders the main window and the settings dialog to docs/*.png, offscreen (no display needed).
# Usage: tools/screenshots.sh [BUILD_DIR]   (default: build; configured if it does not exist)
set -e
cd "$(dirname "$0")/.."
build=${1:-build}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target marlinet-screenshots -j"$(nproc)"
"$build/marlinet-screenshots" examples docs

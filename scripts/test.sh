#!/usr/bin/env bash
# Sets up, builds and runs every test. Usage: scripts/test.sh [build-dir] [extra cmake args...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
shift || true
"$here/scripts/setup.sh" "$build" "$@"
cd "$build"
# The tests wait on the device's line time and its timers rather than compute (the whole suite
# takes well under a minute of processor time): at least 16 at once, two per core beyond 8.
jobs=$(( $(nproc) * 2 ))
(( jobs < 16 )) && jobs=16
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs"

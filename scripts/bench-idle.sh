#!/usr/bin/env bash
# The program's cost at rest: the emulator on a pseudo-terminal, the main window at rest on it
# with the focuser poll running for the given time. Prints the share of one core the program
# took and the polls the device counted. A benchmark, not a test; CI does not run it.
# Usage: scripts/bench-idle.sh [seconds] [trace lines before] [build-dir] [bench-idle options...]
# (--paints counts the redraws per widget, --debug-list shows the trace list, which is hidden as
# without "-DEBUGLIST" unless asked for, --no-poll). Besides the share over the whole
# time it prints the median of 5 s windows, which leaves out bursts of interrupts charged to the program.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
lines=${2:-0}
build=${3:-$here/build}
case "$build" in /*) ;; *) build=$PWD/$build ;; esac
[ -f "$build/CMakeCache.txt" ] || DUNAVELT_TARGETS="devemu bench-idle" "$here/scripts/setup.sh" "$build"
cmake --build "$build" --target devemu bench-idle >/dev/null

work=$(mktemp -d)
emu_pid=
cleanup() { [ -n "$emu_pid" ] && kill "$emu_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
"$build/tools/devemu/devemu" --ports "$work/ports" --com 5 >"$work/emu.log" &
emu_pid=$!
for _ in $(seq 50); do [ -e "$work/ports/COM5" ] && break; sleep 0.1; done

# A scratch folder whose settings choose COM5: the user's own settings are never read or written.
mkdir -p "$work/run"
printf 'DUNAVELT REMOTE CONTROL\r\nCOM: 5\r\n' >"$work/run/Default.INI"
cd "$work/run"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$work}
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} DUNAVELT_PORTS="$work/ports" \
  "$build/tools/benchidle/bench-idle" --com 5 --seconds "$seconds" --lines "$lines" "${@:4}"
echo "polls: $(grep -o ':GI#' "$work/emu.log" | wc -l) status queries heard by the device in all"

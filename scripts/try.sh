#!/usr/bin/env bash
# Tries the program without a device: builds the program and the emulator (not the tests), plays
# the device on a pseudo-terminal published as COM5 in a temporary ports folder, and starts the
# program on COM5 in a scratch folder, so the user's own settings are never read or written. The
# emulator stops when the program ends. Arguments go to the program (e.g. -DEBUGLIST).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${DUNAVELT_BUILD:-$here/build}
DUNAVELT_TARGETS="dunavelt devemu" DUNAVELT_QUICK=1 "$here/scripts/setup.sh" "$build" >/dev/null

scratch=$(mktemp -d "${TMPDIR:-/tmp}/dunavelt-try.XXXXXX")
emu_pid=""
cleanup() {
  if [ -n "$emu_pid" ]; then kill "$emu_pid" 2>/dev/null || true; wait "$emu_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT INT TERM

mkdir -p "$scratch/ports" "$scratch/run"
"$build/tools/devemu/devemu" --ports "$scratch/ports" --com 5 >"$scratch/devemu.log" 2>&1 &
emu_pid=$!
for _ in $(seq 50); do
  [ -e "$scratch/ports/COM5" ] && break
  kill -0 "$emu_pid" 2>/dev/null || { cat "$scratch/devemu.log" >&2; exit 1; }
  sleep 0.1
done
[ -e "$scratch/ports/COM5" ] || { echo "try.sh: the emulator did not publish COM5" >&2; exit 1; }

# The scratch folder's settings choose COM5; -NOSCANPORT leaves this machine's own ports alone.
printf 'DUNAVELT REMOTE CONTROL\r\nCOM: 5\r\n' >"$scratch/run/Default.INI"
echo "Emulator on $scratch/ports/COM5 (log: $scratch/devemu.log, removed at the end)"
cd "$scratch/run"
status=0
DUNAVELT_PORTS="$scratch/ports" "$build/dunavelt" -NOSCANPORT "$@" || status=$?
exit "$status"

#!/usr/bin/env bash
# Sets up, builds the program alone (not the tests) and starts it; arguments go to the program.
# A new build folder takes the quickest first build (setup.sh, DUNAVELT_QUICK); one configured
# before keeps its choices.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
DUNAVELT_TARGETS=dunavelt DUNAVELT_QUICK=1 "$here/scripts/setup.sh" "$here/build"
exec "$here/build/dunavelt" "$@"

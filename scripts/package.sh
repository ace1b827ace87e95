#!/usr/bin/env bash
# Builds the Debian package (cpack -G DEB) from a build folder, building what is missing first,
# and checks what it holds: the program, the emulator, a valid desktop entry, the icon and the
# udev rule. Prints the package's path. Usage: scripts/package.sh [build-dir] [extra cmake args...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
shift || true
case "$build" in /*) ;; *) build=$PWD/$build ;; esac
# dpkg-shlibdeps (dpkg-dev) finds the package's dependencies; desktop-file-validate checks the entry.
DUNAVELT_EXTRA_PACKAGES="dpkg-dev desktop-file-utils ${DUNAVELT_EXTRA_PACKAGES:-}" \
  "$here/scripts/setup.sh" "$build" "$@" >/dev/null

cd "$build"
rm -f dunavelt_*.deb
cpack -G DEB >cpack.log || { cat cpack.log >&2; exit 1; }
deb=$(ls "$build"/dunavelt_*.deb)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch"
for f in usr/bin/dunavelt usr/bin/dunavelt-device-emulator usr/share/applications/dunavelt.desktop \
         usr/share/icons/hicolor/scalable/apps/dunavelt.svg usr/lib/udev/rules.d/70-dunavelt.rules; do
  [ -s "$scratch/$f" ] || { echo "package.sh: $f missing from $deb" >&2; exit 1; }
done
[ -x "$scratch/usr/bin/dunavelt" ] && [ -x "$scratch/usr/bin/dunavelt-device-emulator" ]
desktop-file-validate "$scratch/usr/share/applications/dunavelt.desktop"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' \
  || { echo "package.sh: no shared-library dependencies in $deb" >&2; exit 1; }
echo "$deb"

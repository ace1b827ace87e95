#!/usr/bin/env bash
# Builds the Debian package (cpack -G DEB) from a build folder, building only what it holds (the
# program and the emulator) when they are missing or stale, and checks it: the program, the
# emulator, their manual pages (each renders and names every option, variable and signal the
# sources read), a valid desktop entry, the icon, the udev rule, the copyright and changelog,
# and no error from lintian, nor any hardening note (it is built with dpkg-buildflags' hardening,
# DUNAVELT_HARDEN). Prints the package's path.
# Usage: scripts/package.sh [build-dir] [extra cmake args...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
shift || true
case "$build" in /*) ;; *) build=$PWD/$build ;; esac
# dpkg-shlibdeps (dpkg-dev) finds the package's dependencies; desktop-file-validate checks the
# entry; man renders the manual pages; lintian checks the package as Debian does.
# With Unix Makefiles cpack first builds every target (the tests too) unless install is kept
# from depending on them; Ninja's cpack builds nothing.
DUNAVELT_TARGETS="dunavelt devemu" DUNAVELT_QUICK=1 \
  DUNAVELT_EXTRA_PACKAGES="dpkg-dev desktop-file-utils man-db lintian ${DUNAVELT_EXTRA_PACKAGES:-}" \
  "$here/scripts/setup.sh" "$build" -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON -DDUNAVELT_HARDEN=ON "$@" >/dev/null

cd "$build"
rm -f dunavelt_*.deb
cpack -G DEB >cpack.log || { cat cpack.log >&2; exit 1; }
deb=$(ls "$build"/dunavelt_*.deb)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch"
for f in usr/bin/dunavelt usr/bin/dunavelt-device-emulator usr/share/applications/dunavelt.desktop \
         usr/share/icons/hicolor/scalable/apps/dunavelt.svg usr/lib/udev/rules.d/70-dunavelt.rules \
         usr/share/man/man1/dunavelt.1.gz usr/share/man/man1/dunavelt-device-emulator.1.gz \
         usr/share/doc/dunavelt/copyright usr/share/doc/dunavelt/changelog.gz; do
  [ -s "$scratch/$f" ] || { echo "package.sh: $f missing from $deb" >&2; exit 1; }
done
[ -x "$scratch/usr/bin/dunavelt" ] && [ -x "$scratch/usr/bin/dunavelt-device-emulator" ]
desktop-file-validate "$scratch/usr/share/applications/dunavelt.desktop"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' \
  || { echo "package.sh: no shared-library dependencies in $deb" >&2; exit 1; }
version=$(dpkg-deb -f "$deb" Version)
logged=$(dpkg-parsechangelog -l "$here/packaging/debian/changelog" -S Version)
[ "$version" = "$logged" ] \
  || { echo "package.sh: the package is $version, packaging/debian/changelog's last entry $logged" >&2; exit 1; }
"$here/scripts/check-manpages.sh" "$scratch/usr/share/man/man1" >/dev/null
# Errors fail the package, and so does any note that the binaries miss a hardening feature; what
# it notes otherwise, and why that stays, is in the README.
lintian -I --fail-on error --tag-display-limit 0 "$deb" >lintian.log 2>&1 \
  || { cat lintian.log >&2; echo "package.sh: lintian reports an error on $deb" >&2; exit 1; }
sed 's/^/lintian: /' lintian.log >&2
if grep -E '^[EWIP]: [^ ]+: hardening-' lintian.log >&2; then
  echo "package.sh: $deb is not built with every hardening feature (above)" >&2; exit 1
fi
echo "$deb"

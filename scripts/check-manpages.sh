#!/usr/bin/env bash
# Checks the two manual pages in a folder (dunavelt.1 and dunavelt-device-emulator.1, or the
# same gzipped as installed): each is there, renders with man -l without a warning, and names
# everything the program and the emulator read, as the sources declare it today:
#   dunavelt: the option texts of src/app/Options.cpp, the environment variables read anywhere
#     under src/, the signals the program installs a handler for;
#   dunavelt-device-emulator: the QCommandLineOptions of tools/devemu/main.cpp (with the help
#     options when it adds them) and the signals it handles.
# Usage: scripts/check-manpages.sh [man-folder] (packaging/man by default)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$here/packaging/man}
command -v man >/dev/null || { echo "check-manpages.sh: man is missing (Debian: man-db)" >&2; exit 1; }

# Source text without its comments, so that a comment naming a signal or an option asks nothing.
code() { perl -0pe 's{/\*.*?\*/}{}gs; s{//[^\n]*}{}g' "$@"; }

program_options() { code "$here/src/app/Options.cpp" | grep -oE '"-[A-Za-z][A-Za-z0-9]*"' | tr -d '"' | sort -u; }
program_environment() {
  code $(find "$here/src" -name '*.cpp' -o -name '*.h' | sort) |
    perl -ne 'print "$2\n" while /\b(qEnvironmentVariable\w*|qgetenv|getenv|secure_getenv)\s*\(\s*"([A-Za-z_][A-Za-z0-9_]*)"/g' | sort -u
}
# Every SIGxxx named in a file that installs handlers (sigaction or signal).
signals_of() {
  perl -ne 'BEGIN { undef $/ } s{/\*.*?\*/}{}gs; s{//[^\n]*}{}g;
            if (/\b(sigaction|signal)\s*\(/) { print "$1\n" while /\b(SIG[A-Z][A-Z0-9]*)\b/g }' "$@" | sort -u
}
emulator_options() {
  local main
  main=$(code "$here/tools/devemu/main.cpp")
  # The first argument of each QCommandLineOption: one name, or a list of names.
  perl -0ne '
    while (/\bQCommandLineOption\s+\w+\s*[({]\s*(QStringList\s*\{[^}]*\}|\{[^}]*\}|(?:QStringLiteral|QLatin1String|QString)\s*\(\s*"[^"]*"\s*\)|"[^"]*")/g) {
      my $names = $1;
      while ($names =~ /"([^"]+)"/g) { print length($1) == 1 ? "-$1\n" : "--$1\n" }
    }' <<<"$main"
  case $main in *addHelpOption*) printf -- '-h\n--help\n--help-all\n' ;; esac
  case $main in *addVersionOption*) printf -- '-v\n--version\n' ;; esac
}

status=0
render() {   # the page as a reader sees it, plain ASCII, wide enough that no name is broken
  LC_ALL=C MANWIDTH=200 man -l "$1" 2>/dev/null
}
text=""
render_page() {   # page: sets text; the page must render, and without a warning
  local page=$1 warnings
  text=$(render "$page")
  [ -n "$text" ] || { echo "check-manpages.sh: $page renders empty" >&2; status=1; }
  # As lintian reads it: UTF-8, 80 columns, every groff warning.
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null || true)
  if [ -n "$warnings" ]; then
    echo "check-manpages.sh: $page: groff warnings:" >&2; echo "$warnings" >&2; status=1
  fi
}
names_in() {   # page kind names...: each name occurs in text as a word of its own
  local page=$1 kind=$2 missing; shift 2
  # The program reads its options inside longer words too: -VIDvalue still names -VID.
  mapfile -t missing < <(KIND=$kind perl -e '
    my $text = do { local $/; <STDIN> };
    my $after = $ENV{KIND} eq "program" ? qr/(?![A-Z0-9])/ : qr/(?![\w-])/;
    for my $name (@ARGV) { print "$name\n" unless $text =~ /(?<![\w-])\Q$name\E$after/ }' -- "$@" <<<"$text")
  if [ ${#missing[@]} -gt 0 ]; then
    echo "check-manpages.sh: $page does not name: ${missing[*]}" >&2; status=1
  fi
}

find_page() {   # the page itself or its gzipped copy
  local p
  for p in "$dir/$1" "$dir/$1.gz"; do [ -f "$p" ] && { echo "$p"; return; }; done
  echo "check-manpages.sh: $1 is missing from $dir" >&2
  return 1
}

mapfile -t p_opts < <(program_options)
mapfile -t p_env < <(program_environment)
mapfile -t p_sig < <(signals_of $(find "$here/src" -name '*.cpp' | sort))
mapfile -t e_opts < <(emulator_options)
mapfile -t e_sig < <(signals_of $(find "$here/tools/devemu" -name '*.cpp' | sort))
# A source the patterns no longer match would pass every page: that is a fault of this check.
for v in p_opts p_env p_sig e_opts e_sig; do
  declare -n list=$v
  [ ${#list[@]} -gt 0 ] || { echo "check-manpages.sh: found nothing for $v in the sources" >&2; exit 1; }
done

if page=$(find_page dunavelt.1); then
  render_page "$page"
  names_in "$page" program "${p_opts[@]}"
  names_in "$page" word "${p_env[@]}" "${p_sig[@]}" Default.INI Default.INI.bak 70-dunavelt.rules dunavelt.lock
else status=1; fi
if page=$(find_page dunavelt-device-emulator.1); then
  render_page "$page"
  names_in "$page" word "${e_opts[@]}" "${e_sig[@]}"
else status=1; fi
[ $status -eq 0 ] && echo "check-manpages.sh: both pages render and name ${#p_opts[@]} + ${#e_opts[@]} options, ${#p_env[@]} variables, ${#p_sig[@]} + ${#e_sig[@]} signals"
exit $status

#!/bin/sh
# Installs the build into a fresh prefix and checks it as a user would meet
# it: every file in place, each page formatted by man -l without a warning,
# man finding the pages once the prefix's bin is on PATH, and the installed
# programs answering --version. Usage: check_install.sh BUILD_DIR VERSION
# [EMULATOR]; a cross build names the emulator that starts its programs.
command -v man >/dev/null 2>&1 || { echo "man not found (Debian: man-db)"; exit 77; }
build=$1
version=$2
emulator=${3:-}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
status=0
fail() { echo "$*"; status=1; }

cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "cmake --install failed"; exit 1; }
for file in bin/molken bin/flombic share/man/man1/molken.1.gz share/man/man1/flombic.1.gz \
            share/doc/molken-flombic/copyright share/doc/molken-flombic/changelog.gz; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done

unset MANPATH
for program in molken flombic; do
  page=$prefix/share/man/man1/$program.1.gz
  upper=$(echo "$program" | tr a-z A-Z)
  shown=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>"$prefix/warnings")
  [ -s "$prefix/warnings" ] && fail "$page: man -l warns: $(cat "$prefix/warnings")"
  case $shown in
    "$upper(1)"*"$program --help | --version"*) ;;
    *) fail "$page: man -l shows no $upper(1) page with its options" ;;
  esac
  found=$(PATH="$prefix/bin:$PATH" man -w "$program" 2>&1)
  [ "$found" = "$page" ] || fail "man -w $program with the prefix's bin on PATH: [$found], expected [$page]"
  answer=$($emulator "$prefix/bin/$program" --version | tr -d '\r')
  case $answer in
    "$upper (Ver"*"), molken-flombic $version") ;;
    *) fail "installed $program --version: [$answer]" ;;
  esac
done
[ $status -eq 0 ] && echo "install: ok"
exit $status

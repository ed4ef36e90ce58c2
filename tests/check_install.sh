#!/bin/sh
# Installs the build into a fresh prefix and checks it as a user would meet
# it: every file in place, each page formatted by man -l without a warning,
# man finding the pages once the prefix's bin is on PATH, and the installed
# programs answering --version. Then the way back: cpack leaves the record
# of that install alone, and the uninstall target leaves the prefix as it
# was, here and under DESTDIR. Usage: check_install.sh BUILD_DIR VERSION
# [EMULATOR]; a cross build names the emulator that starts its programs.
command -v man >/dev/null 2>&1 || { echo "man not found (Debian: man-db)"; exit 77; }
build=$1
version=$2
emulator=${3:-}
base=$(mktemp -d)
# A user's own install of this build stays the one the uninstall target undoes.
for kept in install_record.txt install_manifest.txt; do
  [ -e "$build/$kept" ] && cp -p "$build/$kept" "$base/$kept"
done
restore() {
  for kept in install_record.txt install_manifest.txt; do
    if [ -e "$base/$kept" ]; then cp -p "$base/$kept" "$build/$kept"; else rm -f "$build/$kept"; fi
  done
  rm -rf "$base"
}
trap restore EXIT
status=0
fail() { echo "$*"; status=1; }
listing() { (cd "$1" && find . | LC_ALL=C sort); }

# Folders of the prefix that were there before stay, and what is in them.
prefix=$base/prefix
mkdir -p "$prefix/bin" "$prefix/share"
echo "not ours" > "$prefix/bin/other"
before=$(listing "$prefix")

# Installed twice over, as after a rebuild: the way back is the same.
for round in 1 2; do
  cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "cmake --install failed"; exit 1; }
done
for file in bin/molken bin/flombic share/man/man1/molken.1.gz share/man/man1/flombic.1.gz \
            share/doc/molken-flombic/copyright share/doc/molken-flombic/changelog.gz; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done

unset MANPATH
for program in molken flombic; do
  page=$prefix/share/man/man1/$program.1.gz
  upper=$(echo "$program" | tr a-z A-Z)
  shown=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>"$base/warnings")
  [ -s "$base/warnings" ] && fail "$page: man -l warns: $(cat "$base/warnings")"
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

# CPack stages the .deb with an install into /usr of its own.
manifest=$(cat "$build/install_manifest.txt")
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$base/packages" \
      -D CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF >"$base/cpack.log" 2>&1 \
  || fail "cpack failed: $(cat "$base/cpack.log")"
[ "$(cat "$build/install_manifest.txt")" = "$manifest" ] \
  || fail "after cpack, install_manifest.txt names: $(cat "$build/install_manifest.txt")"

cmake --build "$build" --target uninstall >"$base/uninstall.log" 2>&1 \
  || fail "uninstall failed: $(cat "$base/uninstall.log")"
after=$(listing "$prefix")
[ "$after" = "$before" ] || fail "after uninstall the prefix holds:
$after
instead of:
$before"

# Under DESTDIR every folder is the install's own, up to DESTDIR itself.
DESTDIR=$base/stage cmake --install "$build" --prefix /usr/local >/dev/null || fail "cmake --install with DESTDIR failed"
[ -f "$base/stage/usr/local/bin/molken" ] || fail "not installed under DESTDIR: usr/local/bin/molken"
cmake --build "$build" --target uninstall >"$base/uninstall.log" 2>&1 \
  || fail "uninstall of the DESTDIR install failed: $(cat "$base/uninstall.log")"
[ -e "$base/stage" ] && fail "after uninstall DESTDIR still holds: $(listing "$base/stage")"

[ $status -eq 0 ] && echo "install: ok"
exit $status

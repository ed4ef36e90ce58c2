#!/bin/sh
# Each man page given must format without a single warning and name the
# package's version in its footer, as --version and the packages do.
# Usage: check_man_pages.sh VERSION PAGE...
command -v groff >/dev/null 2>&1 || { echo "groff not found (Debian: groff-base)"; exit 77; }
version=$1
shift
status=0
for page in "$@"; do
  warnings=$(groff -man -ww -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    printf '%s:\n%s\n' "$page" "$warnings"
    status=1
  fi
  footer=$(groff -man -Tascii -P-cbou "$page" 2>/dev/null | grep -v '^ *$' | tail -n 1)
  case $footer in
    "molken-flombic $version "*) ;;
    *) printf '%s: the footer [%s] names no molken-flombic %s\n' "$page" "$footer" "$version"; status=1 ;;
  esac
done
exit $status

#!/bin/sh
# Each man page given must format without a single warning.
command -v groff >/dev/null 2>&1 || { echo "groff not found (Debian: groff-base)"; exit 77; }
status=0
for page in "$@"; do
  warnings=$(groff -man -ww -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    printf '%s:\n%s\n' "$page" "$warnings"
    status=1
  fi
done
exit $status

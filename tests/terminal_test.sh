#!/usr/bin/env bash
# Runs molken and flombic in a real terminal (a detached tmux session) and
# checks what the screen shows: the banners on their rows and one progress
# line rewritten in place; then the argument-count message, a name beyond
# ASCII and a Shift-JIS first field under a UTF-8 locale. Usage:
# terminal_test.sh MOLKEN FLOMBIC [EMULATOR [BYTE-ORDER]]; a cross build
# names the emulator that starts its programs, and a Linux one its target's
# byte order as localedef's option (--big-endian, --little-endian). For the
# Windows build the emulator is Wine, which makes the pane the programs'
# Windows console.
set -u
command -v tmux >/dev/null 2>&1 || { echo "tmux not found"; exit 77; }
molken=$1
flombic=$2
start=${3:+"'$3' "}
work=$(mktemp -d)
# The servers' sockets live in the work folder and go with it.
export TMUX_TMPDIR=$work
trap 'rm -rf "$work"' EXIT
if [ -n "${4:-}" ]; then
  # An emulated program reads the host's locale files, which another byte
  # order cannot use: it gets a C.UTF-8 of its own.
  mkdir "$work/locale" && localedef "$4" -i C -f UTF-8 "$work/locale/C.UTF-8" 2>/dev/null ||
    { echo "localedef cannot make C.UTF-8 (Debian's locales)"; exit 77; }
  export LOCPATH=$work/locale
fi
wine=false
[[ ${3-} == */wine* || ${3-} == wine* ]] && wine=true
if $wine; then
  # Wine's console writes text as the locale says; never the user's prefix.
  export WINEDEBUG=-all LANG=C.UTF-8
  if [[ -z ${WINEPREFIX-} ]]; then
    export WINEPREFIX=$work/wine
    trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
    # Set up before the first screen, which would show Wine's notes on it.
    "$3" wineboot --init >/dev/null 2>&1
    wineserver -w
  fi
fi
failures=0

# A 30-byte first field, then a 5-byte one: the second progress line leaves
# the last 5 bytes of the first beyond its 20 blanks.
printf 'abcdefghijklmnopqrstuvwxyz0123 rest\r\nVWXYZ\tmore\r\n' >"$work/in.txt"
progress_row="VWXYZ                    z0123"
# Wine's console passes ESC [1A on to the terminal without moving its own
# cursor, so it takes the row it writes for a fresh one and draws the 20
# blanks as an erase to the end of the row: the longer field's tail goes.
$wine && progress_row="VWXYZ"

# Prints the screen once the command in it has finished. Each screen has a
# server of its own, named by the first argument: a killed one takes a
# while to go.
screen_of() {
  local socket="converter-test-$$-$1" command=$2
  tmux -L "$socket" -u -f /dev/null new-session -d -x 80 -y 24 \
    "cd '$work' && clear && $command; printf '__DONE__'; sleep 60"
  # Wine may take seconds to start; the loop ends as soon as the pane is done.
  for _ in $(seq 1 1200); do
    local shown
    shown=$(tmux -L "$socket" capture-pane -p -t 0 2>/dev/null)
    if [[ $shown == *__DONE__* ]]; then
      tmux -L "$socket" kill-server
      printf '%s\n' "$shown"
      return 0
    fi
    sleep 0.05
  done
  tmux -L "$socket" kill-server
  echo "timed out waiting for: $command" >&2
  return 1
}

expect_rows() {
  local name=$1 shown=$2
  shift 2
  local row=0 expected
  for expected in "$@"; do
    local actual
    actual=$(printf '%s\n' "$shown" | sed -n "$((row + 1))p")
    if [[ $actual != "$expected" ]]; then
      printf '%s: row %d shows [%s], expected [%s]\n' "$name" "$row" "$actual" "$expected"
      printf '%s\n' "$shown" | sed 's/^/  | /'
      failures=$((failures + 1))
      return
    fi
    row=$((row + 1))
  done
  echo "$name: ok"
}

shown=$(screen_of 1 "$start'$molken' in.txt out.txt") || exit 1
expect_rows molken "$shown" "MOLKEN  (Ver1.2)  start" "$progress_row" "MOLKEN end" "__DONE__"

shown=$(screen_of 2 "$start'$flombic' in.txt out.txt") || exit 1
expect_rows flombic "$shown" "FLOMBIC (Ver0.2)  start" "$progress_row" "" "FLOMBIC  end" "__DONE__"

shown=$(screen_of 3 "LC_ALL=C.UTF-8 $start'$molken'") || exit 1
expect_rows "argument count, UTF-8" "$shown" \
  "ﾊﾟﾗﾒﾀﾉ ｶｽﾞｶﾞ ﾁｶﾞｲﾏｽ. 1" " usage: MOLKEN infile-name outfile-name" "__DONE__"

# A name beyond ASCII reads on the screen as it was typed; a Windows
# console takes it as wide characters.
shown=$(screen_of 4 "LC_ALL=C.UTF-8 $start'$molken' none-Ω-かんじ.txt out.txt") || exit 1
expect_rows "name in a message" "$shown" "Can't open infile 'none-Ω-かんじ.txt'." "__DONE__"

# A Shift-JIS first field reads as Japanese under a UTF-8 locale; a Windows
# console takes it as wide characters.
printf '\x82\xA9\x82\xF1\x82\xB6^ rest\r\n' >"$work/kanji.txt"
japanese_row="かんじ^"
if [ -n "${4:-}" ]; then
  # A static program cannot load iconv's modules: the bytes stay as they
  # are, and the terminal drops what is not UTF-8.
  echo "static build: the progress line keeps its Shift-JIS bytes"
  japanese_row="^"
elif [[ ${3-} == */node || ${3-} == node ]]; then
  # Nor has Emscripten's C library code page 932.
  echo "under Node: the progress line keeps its Shift-JIS bytes"
  japanese_row="^"
fi
shown=$(screen_of 5 "LC_ALL=C.UTF-8 $start'$molken' kanji.txt out.txt") || exit 1
expect_rows "Japanese first field" "$shown" "MOLKEN  (Ver1.2)  start" "$japanese_row" "MOLKEN end" "__DONE__"

exit $((failures > 0))

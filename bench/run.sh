#!/usr/bin/env bash
# Times molken and flombic on a 200 MB corpus beside a cat that writes as
# many bytes as each program's output file, and reports peak memory on 20 MB
# and 200 MB; each with the default workers and with one (the sequential
# run). Usage: bench/run.sh [work-folder]  (default: a fresh temporary one)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -gt 0 ]; then
  work=$1
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
runs=${BENCH_RUNS:-10}
if ! [ "$runs" -ge 1 ] 2>/dev/null; then
  echo "BENCH_RUNS must be a number of rounds, 1 or more" >&2
  exit 2
fi

missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "bench/run.sh needs Debian's packages: ${missing[*]} (apt-get install ${missing[*]})" >&2
    exit 2
  fi
fi

cd "$root"
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
build=$root/build

[ -s "$work/corpus200.txt" ] || "$build/make_corpus" 200 >"$work/corpus200.txt"
[ -s "$work/corpus20.txt" ] || "$build/make_corpus" 20 >"$work/corpus20.txt"
input_bytes=$(stat -c %s "$work/corpus200.txt")

cd "$work"
commands=()
for program in molken flombic; do
  "$build/$program" corpus200.txt "$program.ref" >/dev/null
  commands+=(-n "$program" "$build/$program corpus200.txt $program.out")
  commands+=(-n "$program-1" "env CONVERTER_WORKERS=1 $build/$program corpus200.txt $program-1.out")
  commands+=(-n "cat-$program" "sh -c 'exec cat $program.ref > cat-$program.out'")
done
# In rounds, each command once per round, so that a change in the
# machine's load or in its page cache's state falls on all of them alike.
hyperfine -N --warmup 2 --runs 1 "${commands[@]}" >hyperfine.log
: >times.csv
for round in $(seq "$runs"); do
  hyperfine -N --runs 1 --prepare sync --export-csv round.csv "${commands[@]}" >>hyperfine.log
  tail -n +2 round.csv >>times.csv
done

echo "input: $input_bytes bytes; medians of $runs rounds, each command once a round; standard output to /dev/null"
echo "default workers: ${CONVERTER_WORKERS:-as many as the processors, at most 8}"
median() {
  awk -F, -v r="$1" '$1 == r { print $2 }' times.csv | sort -g |
    awk '{ t[NR] = $1 } END { print (NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2) }'
}
for program in molken flombic; do
  c=$(median "cat-$program")
  for run in "$program" "$program-1"; do
    awk -v r="$run" -v t="$(median "$run")" -v c="$c" -v bytes="$input_bytes" 'BEGIN {
      printf "%-10s %7.1f ms  %7.1f MB/s  cat of its output %6.1f ms  ratio %.2f\n",
             r, t * 1000, bytes / t / 1e6, c * 1000, t / c }'
  done
done
echo "(NAME-1: one worker, the sequential run)"
for program in molken flombic; do
  for workers in "${CONVERTER_WORKERS:-}" 1; do
    for size in 20 200; do
      kb=$(CONVERTER_WORKERS=$workers /usr/bin/time -f %M "$build/$program" "corpus$size.txt" "$program.mem" \
             2>&1 >/dev/null | tail -n 1)
      echo "$program peak resident memory on $size MB, ${workers:-default} workers: $kb KiB"
    done
  done
done
rm -f ./*.out ./*.mem round.csv

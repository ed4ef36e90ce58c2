#!/usr/bin/env bash
# Times molken and flombic against cat, and measures their peak memory, on
# deterministic dictionary-like corpora of 64 KiB to 400 MB.
#
# Usage: bench/run.sh [folder]
#   The corpora are made in the folder and kept there for the next run; with
#   no folder, in a temporary one removed at the end. Outputs and logs are
#   always removed. The time rows run twice over, once on tmpfs, in a folder
#   made under BENCH_TMPFS (default /dev/shm) and removed at the end, and once
#   in the folder, unless that is on tmpfs too. BENCH_SCALE multiplies the
#   rounds (default 1).
#
# How to read it:
#   workers    The workers the row's run took, as the run itself says it
#              (CONVERTER_SHOW_PLAN=1, one untimed run of the same command
#              in the same place): "seq" for the sequential run, record by
#              record (CONVERTER_WORKERS=1, a single processor, a small or
#              piped input).
#   on         Where the corpus, the reference output and the outputs lie:
#              "tmpfs", or the folder's file system type (ext4, say). A disk
#              mounted with discard makes its rows swing from run to run;
#              tmpfs's rows show the programs' own cost more steadily.
#   time rows  PROGRAM SIZE: the median wall times of the program and of a
#              cat that writes the same bytes as the program's output file,
#              each timed once a round in the same rounds, after a sync, with
#              the standard output to /dev/null; both through `sh -c`, so that
#              starting the shell falls on both alike. ratio: the median of
#              the rounds' program / cat; "mid half" from its lower to its upper
#              quartile. "cpu ms": the median processor time (user + sys) of
#              the same run, the program's and then cat's, with their
#              children's (for piped input, both ends of the pipe).
#              The target is the most the ratio may be (1.3 on the curve,
#              0.9 at 200MB, 1.4 on two processors); "over" marks a miss.
#              Record by record: CONVERTER_WORKERS=1, the sequential run.
#              Two processors: program and cat both under `taskset -c` on
#              the first two processors this script may run on (0,1 on an
#              unbounded machine).
#              Piped input: `cat corpus | molken /dev/stdin out` against the
#              cat of the curve's molken 200MB row in the same place.
#              No separators: the 40MB corpus with its tabs and blanks made
#              "_", whose output MOLKEN makes over twice as large; on tmpfs.
#              Short lines: 200 MB of lines of about 30 bytes (make_corpus
#              --short-lines) against the others' 60; on tmpfs. A record
#              costs about the same whatever its length, so these cost more
#              a byte.
#   memory     PROGRAM with the default workers, PROGRAM-8 and PROGRAM-1 with
#              CONVERTER_WORKERS=8 and 1 (workers: those the 400MB run took):
#              peak resident KiB (/usr/bin/time -f %M) at each size, the
#              largest of three runs; "flat" is 400MB less 40MB. "misses"
#              names the targets the row misses (64KiB under 4 MiB, 1MiB
#              under 8 MiB, every size under 32 MiB with 8 workers or fewer,
#              flat within 1 MiB), or says "met".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scale=${BENCH_SCALE:-1}
if ! [ "$scale" -ge 1 ] 2>/dev/null; then
  echo "BENCH_SCALE must be a whole number, 1 or more" >&2
  exit 2
fi
shm=$(mktemp -d "${BENCH_TMPFS:-/dev/shm}/bench.XXXXXX")
if [ $# -gt 0 ]; then
  mkdir -p "$1"
  work=$(cd "$1" && pwd)
  scratch=$(mktemp -d "$work/run.XXXXXX")
  # A folder given keeps its corpora and nothing else.
  trap 'rm -rf "$scratch" "$shm" "$work"/corpus-*.tmp' EXIT
else
  work=$(mktemp -d)
  scratch=$work
  trap 'rm -rf "$work" "$shm"' EXIT
fi

missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
[ -x /usr/bin/time ] || missing+=(time)
command -v taskset >/dev/null || missing+=(util-linux)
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
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)} \
  cmake --build --preset default --target molken flombic make_corpus >/dev/null
export PATH="$root/build:$PATH"

# The workers that `sh -c BODY` takes, as the program says its plan: a
# number, "seq" for the sequential run, "?" when it says none.
plan_of() {
  local said
  said=$(CONVERTER_SHOW_PLAN=1 sh -c "$1" 2>&1 >/dev/null | tr -d '\r')
  case $said in
    "plan: record by record") echo seq ;;
    "plan: "[0-9]*) said=${said#plan: }; echo "${said%% *}" ;;
    *) echo "?" ;;
  esac
}
declare -A plans
# The first two processors of this process's affinity mask.
pair=$(awk '/^Cpus_allowed_list:/ {
  n = 0; k = split($2, part, ",")
  for (i = 1; i <= k && n < 2; ++i) {
    split(part[i], r, "-")
    for (c = r[1]; c <= (r[2] == "" ? r[1] : r[2]) && n < 2; ++c) list = list (n++ ? "," : "") c
  }
  print list }' /proc/self/status)
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

sizes=(64KiB 1MiB 4MiB 20MB 40MB 200MB 400MB)
curve=(64KiB 1MiB 4MiB 20MB 200MB)
for size in "${sizes[@]}"; do
  if ! [ -s "$work/corpus-$size.txt" ]; then
    make_corpus "$size" >"$work/corpus-$size.tmp"
    mv "$work/corpus-$size.tmp" "$work/corpus-$size.txt"
  fi
  [ "$scratch" = "$work" ] || ln -s "$work/corpus-$size.txt" "$scratch/corpus-$size.txt"
done
for size in "${curve[@]}"; do
  cp "$work/corpus-$size.txt" "$shm/corpus-$size.txt"
done
# Stacked mounts give a line each.
disk=$(findmnt -n -o FSTYPE -T "$scratch" 2>/dev/null | head -n 1 || true)
[ -n "$disk" ] || disk=disk
# Each place as NAME:FOLDER, tmpfs first; a folder on tmpfs is that place.
places=("tmpfs:$shm")
[ "$disk" = tmpfs ] || places+=("$disk:$scratch")
nosep=40MB-nosep
if ! [ -s "$work/corpus-$nosep.txt" ]; then
  tr '\t ' '__' <"$work/corpus-40MB.txt" >"$work/corpus-$nosep.tmp"
  mv "$work/corpus-$nosep.tmp" "$work/corpus-$nosep.txt"
fi
short=200MB-short
if ! [ -s "$work/corpus-$short.txt" ]; then
  make_corpus --short-lines 200MB >"$work/corpus-$short.tmp"
  mv "$work/corpus-$short.tmp" "$work/corpus-$short.txt"
fi
for kind in "$nosep" "$short"; do
  [ "$scratch" = "$work" ] || ln -s "$work/corpus-$kind.txt" "$scratch/corpus-$kind.txt"
  cp "$work/corpus-$kind.txt" "$shm/corpus-$kind.txt"
done
cd "$scratch"

# Rounds for each size: small runs are short and noisy, so they get more of
# them; together about ten minutes with the memory runs.
rounds_for() {
  case $1 in
    64KiB) echo $((201 * scale)) ;;
    1MiB) echo $((101 * scale)) ;;
    4MiB) echo $((61 * scale)) ;;
    20MB) echo $((31 * scale)) ;;
    200MB) echo $((15 * scale)) ;;
  esac
}

# time_rounds ROUNDS NAME BODY...: each BODY run as `sh -c BODY` once a
# round, after a sync, its times appended to times.csv under NAME, after
# one round that warms the page cache and makes the outputs, untimed; the
# plan of each but cat's in plans[NAME].
time_rounds() {
  local rounds=$1
  shift
  local commands=()
  while [ $# -gt 0 ]; do
    commands+=(-n "$1" "sh -c '$2'")
    [[ $1 == */cat-* ]] || plans[$1]=$(plan_of "$2")
    shift 2
  done
  hyperfine -N --runs 1 "${commands[@]}" >>hyperfine.log
  for ((round = 0; round < rounds; round++)); do
    hyperfine -N --runs 1 --prepare sync --export-csv round.csv "${commands[@]}" >>hyperfine.log
    tail -n +2 round.csv | sed "s/^/$round,/" >>times.csv
  done
}

: >times.csv
# program_commands P D SIZE: each program's reference output of the corpus
# in folder D, then its run with the default workers, its run record by
# record and the cat of its reference, added to commands under names that
# start with P.
program_commands() {
  local p=$1 d=$2 size=$3 program
  for program in molken flombic; do
    "$program" "${d}corpus-$size.txt" "${d}$program-$size.ref" >/dev/null
    commands+=("$p$program@$size" "exec $program ${d}corpus-$size.txt ${d}$program.out")
    commands+=("$p$program-1@$size" "export CONVERTER_WORKERS=1; exec $program ${d}corpus-$size.txt ${d}$program-1.out")
    commands+=("${p}cat-$program@$size" "exec cat ${d}$program-$size.ref > ${d}cat-$program.out")
  done
}
for size in "${curve[@]}"; do
  commands=()
  for place in "${places[@]}"; do
    # The names start with the place's name, the paths with its folder.
    p=${place%%:*}/ d=${place#*:}/
    program_commands "$p" "$d" "$size"
    if [ "$size" = 200MB ]; then
      for program in molken flombic; do
        commands+=("$p$program-2cpu@$size" "exec taskset -c $pair $program ${d}corpus-$size.txt ${d}$program-2cpu.out")
        commands+=("${p}cat-$program-2cpu@$size" "exec taskset -c $pair cat ${d}$program-$size.ref > ${d}cat-$program-2cpu.out")
      done
      commands+=("${p}molken-pipe@$size" "cat ${d}corpus-$size.txt | molken /dev/stdin ${d}molken-pipe.out")
      commands+=("${p}molken-pipe-1@$size" "export CONVERTER_WORKERS=1; cat ${d}corpus-$size.txt | molken /dev/stdin ${d}molken-pipe-1.out")
    fi
  done
  time_rounds "$(rounds_for "$size")" "${commands[@]}"
  rm -f ./*.out "$shm"/*.out
done

commands=()
for program in molken flombic; do
  "$program" "$shm/corpus-$nosep.txt" "$shm/$program-$nosep.ref" >/dev/null
  commands+=("tmpfs/$program@$nosep" "exec $program $shm/corpus-$nosep.txt $shm/$program.out")
  commands+=("tmpfs/cat-$program@$nosep" "exec cat $shm/$program-$nosep.ref > $shm/cat-$program.out")
done
time_rounds $((21 * scale)) "${commands[@]}"
rm -f "$shm"/*.out "$shm"/*-"$nosep".ref

commands=()
program_commands tmpfs/ "$shm/" "$short"
time_rounds $((15 * scale)) "${commands[@]}"
rm -f "$shm"/*.out "$shm"/*-"$short".ref

# row LABEL NAME CAT-NAME SIZE TARGET: one row for each place.
row() {
  local place
  for place in "${places[@]}"; do
    place_row "${place%%:*}" "$@"
  done
}
# place_row PLACE LABEL NAME CAT-NAME SIZE TARGET
place_row() {
  awk -F, -v on="$1" -v label="$2" -v name="$1/$3@$5" -v cat="$1/$4@$5" -v bytes="$(stat -L -c %s "corpus-$5.txt")" \
      -v workers="${plans[$1/$3@$5]:-?}" -v target="$6" '
    function sort(a, n,   i, j, v) {
      for (i = 2; i <= n; ++i) { v = a[i]; for (j = i - 1; j >= 1 && a[j] > v; --j) a[j + 1] = a[j]; a[j + 1] = v }
    }
    function middle(a, n) { return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
    # round, name, mean, stddev, median, user, system, min, max
    $2 == name { t[$1] = $3; tp[$1] = $6 + $7 }
    $2 == cat { c[$1] = $3; cp[$1] = $6 + $7 }
    END {
      n = 0
      for (round in t) {
        ++n; ts[n] = t[round]; cs[n] = c[round]; rs[n] = t[round] / c[round]; tps[n] = tp[round]; cps[n] = cp[round]
      }
      sort(ts, n); sort(cs, n); sort(rs, n); sort(tps, n); sort(cps, n)
      ratio = middle(rs, n)
      verdict = target == "" ? "" : sprintf("<= %.2f %s", target, ratio <= target + 0 ? "met" : "over")
      printf "%-16s %-5s %10d %6d %7s %10.2f %8.2f %8.2f %8.2f %6.2f %5.2f-%-5.2f %s\n", label, on, bytes, n, workers,
             middle(ts, n) * 1000, middle(tps, n) * 1000, middle(cs, n) * 1000, middle(cps, n) * 1000,
             ratio, rs[int((n + 3) / 4)], rs[int((3 * n + 3) / 4)], verdict
    }' times.csv
}
header() {
  echo
  echo "$1"
  printf "%-16s %-5s %10s %6s %7s %10s %8s %8s %8s %6s %11s %s\n" row on "input B" rounds workers "program ms" "cpu ms" \
    "cat ms" "cpu ms" ratio "mid half" target
}

echo "molken and flombic against cat on $(nproc --all) processors; load average $load_before before, $(cut -d' ' -f1-3 /proc/loadavg) after"
header "curve: default workers"
for program in molken flombic; do
  for size in "${curve[@]}"; do
    target=1.3
    [ "$size" = 200MB ] && target=0.9
    row "$program $size" "$program" "cat-$program" "$size" "$target"
  done
done
header "record by record (CONVERTER_WORKERS=1)"
for program in molken flombic; do
  for size in "${curve[@]}"; do
    row "$program-1 $size" "$program-1" "cat-$program" "$size" ""
  done
done
header "two processors (taskset -c $pair, for the program and cat alike)"
for program in molken flombic; do
  row "$program 200MB" "$program-2cpu" "cat-$program-2cpu" 200MB 1.4
done
header "piped input (cat corpus | molken /dev/stdin out)"
row "molken 200MB" molken-pipe cat-molken 200MB ""
row "molken-1 200MB" molken-pipe-1 cat-molken 200MB ""
header "no separators (the 40MB corpus, its tabs and blanks made _)"
for program in molken flombic; do
  place_row tmpfs "$program 40MB" "$program" "cat-$program" "$nosep" ""
done
header "short lines (200 MB of lines of about 30 bytes)"
for program in molken flombic; do
  place_row tmpfs "$program 200MB" "$program" "cat-$program" "$short" ""
  place_row tmpfs "$program-1 200MB" "$program-1" "cat-$program" "$short" ""
done

echo
echo "memory: peak resident KiB, the largest of three runs"
printf "%-10s %7s" row workers
printf " %7s" "${sizes[@]}" flat
echo "  misses"
for program in molken flombic; do
  for setting in default 8 1; do
    peaks=()
    for size in "${sizes[@]}"; do
      peak=0
      for _ in 1 2 3; do
        kib=$( (if [ "$setting" != default ]; then export CONVERTER_WORKERS=$setting; fi
                /usr/bin/time -f %M "$program" "corpus-$size.txt" "$program.mem" 2>&1 >/dev/null) | tail -n 1)
        [ "$kib" -gt "$peak" ] && peak=$kib
      done
      peaks+=("$peak")
    done
    body="exec $program corpus-400MB.txt $program.mem"
    [ "$setting" = default ] || body="export CONVERTER_WORKERS=$setting; $body"
    count=$(plan_of "$body")
    label=$program
    [ "$setting" = default ] || label=$program-$setting
    awk -v label="$label" -v workers="$count" -v list="${peaks[*]}" 'BEGIN {
      n = split(list, kib, " ")  # in the order of the sizes
      flat = kib[7] - kib[5]
      misses = ""
      if (kib[1] >= 4096) misses = misses " 64KiB>=4MiB"
      if (kib[2] >= 8192) misses = misses " 1MiB>=8MiB"
      if (workers == "seq" || workers <= 8) for (i = 1; i <= n; ++i) if (kib[i] >= 32768) { misses = misses " >=32MiB"; break }
      if (flat > 1024 || flat < -1024) misses = misses " flat>1MiB"
      printf "%-10s %7s", label, workers
      for (i = 1; i <= n; ++i) printf " %7d", kib[i]
      printf " %7d  %s\n", flat, misses == "" ? "met" : substr(misses, 2)
    }'
  done
done

# The web build's Node programs (build-web/molken.js, flombic.js) against
# the native record-by-record run, which is the run they always take:
# target 2x. Their column is the one headed "cat ms"; both run on tmpfs.
if command -v emcc >/dev/null && command -v node >/dev/null; then
  (cd "$root" && cmake --preset web >/dev/null &&
    CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)} \
      cmake --build --preset web --target node_programs >/dev/null)
  for size in 20MB 200MB; do
    commands=()
    for program in molken flombic; do
      commands+=("tmpfs/node-$program@$size" "exec node $root/build-web/$program.js $shm/corpus-$size.txt $shm/node-$program.out")
      commands+=("tmpfs/native-$program-1@$size" "export CONVERTER_WORKERS=1; exec $program $shm/corpus-$size.txt $shm/native-$program-1.out")
    done
    rounds=$((11 * scale))
    [ "$size" = 200MB ] && rounds=$((3 * scale))
    time_rounds "$rounds" "${commands[@]}"
    for program in molken flombic; do
      cmp -s "$shm/node-$program.out" "$shm/native-$program-1.out" || echo "node $program $size: not the native output"
    done
    rm -f "$shm"/*.out
  done
  header "Node against the native record-by-record run (its time in the cat column)"
  for program in molken flombic; do
    for size in 20MB 200MB; do
      place_row tmpfs "$program.js $size" "node-$program" "native-$program-1" "$size" 2
    done
  done
else
  echo
  echo "no Node rows: the web build needs Debian's emscripten and nodejs"
fi

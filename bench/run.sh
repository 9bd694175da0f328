#!/usr/bin/env bash
# Benchmarks of purge against the plain POSIX baseline, and of fieldview's
# start-up. Prints a Markdown table on standard output; progress and notes
# go to standard error. Usage: bench/run.sh [BUILD_DIR]
#
# Settings (environment):
#   BENCH_REPS       timed runs per program and host (default 5; the median
#                    is reported)
#   BENCH_SIZES      record counts (default "1000 3000 9999")
#   BENCH_UNRELATED  unrelated files in the database directory (20000)
#   BENCH_WORK       work directory (default: a fresh one under $TMPDIR or
#                    /tmp, removed at the end unless BENCH_KEEP=1)
#   BENCH_QUICK=1    leave out the largest-file probe and the 40,000-file
#                    memory rows
set -euo pipefail

BUILD=${1:-build}
BIN=$(cd "$BUILD/bin" && pwd)
REPS=${BENCH_REPS:-5}
SIZES=${BENCH_SIZES:-"1000 3000 9999"}
UNRELATED=${BENCH_UNRELATED:-20000}
QUICK=${BENCH_QUICK:-0}
if [[ -n "${BENCH_WORK:-}" ]]; then
  WORK=$BENCH_WORK
  mkdir -p "$WORK"
else
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/orva-bench.XXXXXX")
fi
if [[ "${BENCH_KEEP:-0}" != 1 && -z "${BENCH_WORK:-}" ]]; then
  trap 'rm -rf "$WORK"' EXIT
fi

for tool in purge fieldview bench_genhost bench_baseline bench_measure bench_empty; do
  [[ -x "$BIN/$tool" ]] || { echo "run.sh: $BIN/$tool is missing; build first" >&2; exit 2; }
done

note() { echo "bench: $*" >&2; }

printf '1\n' > "$WORK/answer"   # database number 1
printf '\n' > "$WORK/empty-line"
RESULTS=$WORK/results
mkdir -p "$RESULTS"

# A fresh copy of a template host.
fresh() {  # template run
  rm -rf "$2"
  cp -a "$1" "$2"
}

# Runs purge on a host; prints "seconds maxrss_kib exit".
time_purge() {  # host output
  ORVA_DRIVE_C="$1/C" BBSMES='C:\MES\' BBSTXT='C:\TXT\' \
    "$BIN/bench_measure" "$WORK/answer" "$2" "$BIN/purge"
}

# The same file traffic through the platform layer alone.
time_model() {  # host output
  ORVA_DRIVE_C="$1/C" "$BIN/bench_measure" /dev/null "$2" "$BIN/bench_platform_model" 'C:\DB\'
}

time_baseline() {  # host variant output
  "$BIN/bench_measure" /dev/null "$3" "$BIN/bench_baseline" "$1/C/DB" "$2"
}

# Total number of system calls of one run (strace -c -f).
count_purge() {  # host
  strace -f -c -o "$WORK/strace.txt" -E ORVA_DRIVE_C="$1/C" -E 'BBSMES=C:\MES\' \
    -E 'BBSTXT=C:\TXT\' "$BIN/purge" < "$WORK/answer" > /dev/null || true
  awk '$NF == "total" { print $4 }' "$WORK/strace.txt"
}

count_baseline() {  # host variant
  strace -f -c -o "$WORK/strace.txt" "$BIN/bench_baseline" "$1/C/DB" "$2" > /dev/null || true
  awk '$NF == "total" { print $4 }' "$WORK/strace.txt"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
maxof() { sort -g | tail -1; }
ms() { awk -v s="$1" 'BEGIN { printf "%.1f", s * 1000 }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
le() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; }

# What a purged directory holds: the names without regard to case (purge
# spells the new names its own way) and the data file's size (the bytes
# after a text's length are the program's choice).
digest() {  # dbdir
  (cd "$1" && ls | tr a-z A-Z | LC_ALL=C sort && stat -c %s ORVA01.BBS) | md5sum | cut -d' ' -f1
}

declare -A PURGE_MS BASE_MS MODEL_MS
ROWS=()

for variant in exact upper; do
  for n in $SIZES; do
    tmpl=$WORK/host-$n-$variant
    note "host: $n records, $variant names, $UNRELATED unrelated files"
    "$BIN/bench_genhost" purge "$tmpl" "$n" "$variant" "$UNRELATED"
    run=$WORK/run
    : > "$WORK/p.times"; : > "$WORK/b.times"; : > "$WORK/m.times"
    : > "$WORK/p.rss"; : > "$WORK/b.rss"
    status=ok; note_files=""
    for ((i = 0; i < REPS; ++i)); do
      fresh "$tmpl" "$run"
      read -r t r code _ < <(time_purge "$run" "$RESULTS/purge-$n-$variant.out")
      [[ $code == 0 ]] || status="purge exit $code"
      echo "$t" >> "$WORK/p.times"; echo "$r" >> "$WORK/p.rss"
      pd=$(digest "$run/C/DB")
      fresh "$tmpl" "$run"
      read -r t r code _ < <(time_baseline "$run" "$variant" "$RESULTS/baseline-$n-$variant.out")
      [[ $code == 0 ]] || status="baseline exit $code"
      echo "$t" >> "$WORK/b.times"; echo "$r" >> "$WORK/b.rss"
      bd=$(digest "$run/C/DB")
      [[ $pd == "$bd" ]] || note_files=" (files left differ from the baseline's)"
      fresh "$tmpl" "$run"
      read -r t _ code _ < <(time_model "$run" /dev/null)
      [[ $code == 0 ]] || status="platform model exit $code"
      echo "$t" >> "$WORK/m.times"
    done
    fresh "$tmpl" "$run"; psc=$(count_purge "$run")
    cp "$WORK/strace.txt" "$RESULTS/strace-purge-$n-$variant.txt"
    fresh "$tmpl" "$run"; bsc=$(count_baseline "$run" "$variant")
    cp "$WORK/strace.txt" "$RESULTS/strace-baseline-$n-$variant.txt"
    pt=$(median < "$WORK/p.times"); bt=$(median < "$WORK/b.times"); mt=$(median < "$WORK/m.times")
    prss=$(maxof < "$WORK/p.rss"); brss=$(maxof < "$WORK/b.rss")
    PURGE_MS[$n-$variant]=$pt; BASE_MS[$n-$variant]=$bt
    limit=1.5; [[ $variant == upper ]] && limit=2
    r=$(ratio "$pt" "$bt")
    verdict="holds"; le "$r" "$limit" || verdict="MISSED"
    verdict+=$note_files
    [[ $status == ok ]] || verdict="not comparable: $status"
    ROWS+=("| $n | $variant | $(ms "$pt") | $(ms "$mt") | $(ms "$bt") | $r (≤ $limit) $verdict | $psc | $bsc | $(mib "$prss") | $(mib "$brss") |")
    rm -rf "$tmpl" "$run"
  done
done

echo
echo "### purge against the baseline ($UNRELATED unrelated files in the directory, median of $REPS runs)"
echo
echo "| Records | Attachment names | purge ms | platform alone ms | baseline ms | purge/baseline | purge syscalls | baseline syscalls | purge max RSS MiB | baseline max RSS MiB |"
echo "|---:|---|---:|---:|---:|---|---:|---:|---:|---:|"
printf '%s\n' "${ROWS[@]}"

first=$(echo $SIZES | awk '{ print $1 }'); last=$(echo $SIZES | awk '{ print $NF }')
if [[ $first != "$last" ]]; then
  echo
  echo "### Growth with the record count ($last / $first records, limit $(awk -v a="$first" -v b="$last" 'BEGIN { printf "%.0f", 1.1 * b / a }')x)"
  echo
  echo "| Attachment names | purge | baseline |"
  echo "|---|---:|---:|"
  for variant in exact upper; do
    g=$(ratio "${PURGE_MS[$last-$variant]}" "${PURGE_MS[$first-$variant]}")
    gb=$(ratio "${BASE_MS[$last-$variant]}" "${BASE_MS[$first-$variant]}")
    lim=$(awk -v a="$first" -v b="$last" 'BEGIN { print 1.1 * b / a }')
    v="holds"; le "$g" "$lim" || v="MISSED"
    echo "| $variant | ${g}x $v | ${gb}x |"
  done
fi

if [[ $QUICK != 1 ]]; then
  # Peak memory with 40,000 files in the directory, for a small and a large
  # data file: the unrelated files make up the rest of the 40,000.
  echo
  echo "### Peak memory with 40,000 files in the directory (limit 16 MiB)"
  echo
  echo "| Records | Attachment names | files in directory | purge max RSS MiB | baseline max RSS MiB | verdict |"
  echo "|---:|---|---:|---:|---:|---|"
  for n in 1000 9999; do
    for variant in exact upper; do
      files=$((2 + 2 * (n / 3)))   # ORVA01.CFG, .BBS and the attachments
      tmpl=$WORK/mem-$n-$variant
      "$BIN/bench_genhost" purge "$tmpl" "$n" "$variant" $((40000 - files))
      have=$(ls "$tmpl/C/DB" | wc -l)
      fresh "$tmpl" "$WORK/run"
      read -r _ prss code _ < <(time_purge "$WORK/run" /dev/null)
      fresh "$tmpl" "$WORK/run"
      read -r _ brss _ < <(time_baseline "$WORK/run" "$variant" /dev/null)
      v="holds"; [[ $prss -le 16384 ]] || v="MISSED"
      [[ $code == 0 ]] || v="$v (purge exit $code)"
      echo "| $n | $variant | $have | $(mib "$prss") | $(mib "$brss") | $v |"
      rm -rf "$tmpl" "$WORK/run"
    done
  done

  # The largest data file that purge accepts: counters are 16-bit, so the
  # probe goes to the 32767 and 32768 records around that limit.
  echo
  echo "### Data files beyond 9,999 records ($UNRELATED unrelated files, exact names)"
  echo
  echo "| Records | purge exit | records after the run | purge ms | purge max RSS MiB | last line of output |"
  echo "|---:|---:|---:|---:|---:|---|"
  for n in 10000 32767; do
    tmpl=$WORK/big-$n
    "$BIN/bench_genhost" purge "$tmpl" "$n" exact "$UNRELATED"
    fresh "$tmpl" "$WORK/run"
    read -r t prss code _ < <(time_purge "$WORK/run" "$RESULTS/purge-big-$n.out")
    after=$(( $(stat -c %s "$WORK/run/C/DB/ORVA01.BBS" 2>/dev/null || echo 0) / 292 ))
    last_line=$(grep -av '^[[:space:]]*$' "$RESULTS/purge-big-$n.out" | tail -1 | iconv -f CP932 -t UTF-8 2>/dev/null | tr -d '\r|' | cut -c1-60 || true)
    echo "| $n | $code | $after | $(ms "$t") | $(mib "$prss") | $last_line |"
    rm -rf "$tmpl" "$WORK/run"
  done
  # One record more than the counters hold, made by doubling records.
  tmpl=$WORK/big-32768
  "$BIN/bench_genhost" purge "$tmpl" 32767 exact 0
  head -c 292 "$tmpl/C/DB/ORVA01.BBS" >> "$tmpl/C/DB/ORVA01.BBS"
  read -r t prss code _ < <(time_purge "$tmpl" "$RESULTS/purge-big-32768.out")
  after=$(( $(stat -c %s "$tmpl/C/DB/ORVA01.BBS" 2>/dev/null || echo 0) / 292 ))
  last_line=$(grep -av '^[[:space:]]*$' "$RESULTS/purge-big-32768.out" | tail -1 | iconv -f CP932 -t UTF-8 2>/dev/null | tr -d '\r|' | cut -c1-60 || true)
  echo "| 32768 | $code | $after | $(ms "$t") | $(mib "$prss") | $last_line |"
  rm -rf "$tmpl"
fi

# fieldview start-up: ten databases of 32 definitions, answered with an
# empty line; instructions counted by callgrind.
fv=$WORK/fieldview-host
"$BIN/bench_genhost" fieldview "$fv"
instr() {  # program...
  valgrind --tool=callgrind --callgrind-out-file="$WORK/callgrind.out" "$@" \
    < "$WORK/empty-line" > /dev/null 2> "$WORK/callgrind.log" || true
  sed -n 's/.*Collected : *\([0-9]*\).*/\1/p' "$WORK/callgrind.log" | tail -1
}
fvi=$(ORVA_DRIVE_C="$fv/C" BBSMES='C:\MES\' instr "$BIN/fieldview")
emi=$(instr "$BIN/bench_empty")
echo
echo "### fieldview start-up (ten databases of 32 definitions, empty answer)"
echo
echo "| Program | instructions (callgrind) |"
echo "|---|---:|"
echo "| fieldview | $fvi |"
echo "| empty C++ program (loader and runtime start-up) | $emi |"
echo "| fieldview's own share | $((fvi - emi)) |"
echo
echo "Machine: $(nproc) cores, $(uname -sr), file system $(df -T "$WORK" | awk 'NR == 2 { print $2 }'); build $(basename "$(cd "$BUILD" && pwd)")."
if [[ "${BENCH_KEEP:-0}" == 1 || -n "${BENCH_WORK:-}" ]]; then
  note "outputs and strace summaries kept in $RESULTS"
fi

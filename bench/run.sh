#!/usr/bin/env bash
# Benchmarks of purge against the plain POSIX baseline, of a directory of
# many letter cases of one name, and of fieldview's start-up. Prints
# Markdown tables on standard output; progress and notes go to standard
# error. Usage: bench/run.sh [BUILD_DIR]
#
# Settings (environment):
#   BENCH_REPS       timed runs per program and host (default 5), purge and
#                    baseline alternating; medians are reported
#   BENCH_SIZES      record counts (default "20 1000 3000 9999")
#   BENCH_UNRELATED  unrelated files in the database directory (20000)
#   BENCH_WORK       work directory (default: a fresh one under $TMPDIR or
#                    /tmp, removed at the end unless BENCH_KEEP=1)
#   BENCH_CASES      file counts of the hosts with many letter cases of one
#                    name (default "20000 80000")
#   BENCH_QUICK=1    leave out the largest-file probe and the 40,000-file
#                    memory rows
set -euo pipefail

BUILD=${1:-build}
BIN=$(cd "$BUILD/bin" && pwd)
REPS=${BENCH_REPS:-5}
SIZES=${BENCH_SIZES:-"20 1000 3000 9999"}
UNRELATED=${BENCH_UNRELATED:-20000}
CASES=${BENCH_CASES:-"20000 80000"}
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

for tool in purge fieldview bench_genhost bench_baseline bench_platform_model bench_measure \
  bench_empty bench_listing bench_holders; do
  [[ -x "$BIN/$tool" ]] || { echo "run.sh: $BIN/$tool is missing; build first" >&2; exit 2; }
done

note() { echo "bench: $*" >&2; }
for tool in strace valgrind; do
  command -v "$tool" > /dev/null || note "$tool is not installed; its columns stay empty (apt-get install $tool)"
done

printf '1\n' > "$WORK/answer"   # database number 1
printf '\n' > "$WORK/empty-line"
RESULTS=$WORK/results
mkdir -p "$RESULTS"

# A fresh copy of a template host, flushed to disk, so that the flushes of
# the run that follows wait for that run's own changes only, not for the
# copying of 20,000 files.
fresh() {  # template run
  rm -rf "$2"
  cp -a "$1" "$2"
  sync -f "$2" 2>/dev/null || sync
}

# Runs purge on a host; prints "seconds maxrss_kib exit".
time_purge() {  # host output
  ORVA_DRIVE_C="$1/C" BBSMES='C:\MES\' BBSTXT='C:\TXT\' \
    "$BIN/bench_measure" "$WORK/answer" "$2" "$BIN/purge"
}

# The baseline's file traffic through the platform layer alone.
time_model() {  # host variant output
  ORVA_DRIVE_C="$1/C" "$BIN/bench_measure" /dev/null "$3" "$BIN/bench_platform_model" 'C:\DB\' "$2"
}

time_baseline() {  # host variant output
  "$BIN/bench_measure" /dev/null "$3" "$BIN/bench_baseline" "$1/C/DB" "$2"
}

# One run under strace -c -f; the summary goes to $WORK/strace.txt.
trace_purge() {  # host
  strace -f -c -o "$WORK/strace.txt" -E ORVA_DRIVE_C="$1/C" -E 'BBSMES=C:\MES\' \
    -E 'BBSTXT=C:\TXT\' "$BIN/purge" < "$WORK/answer" > /dev/null || true
}

trace_baseline() {  # host variant
  strace -f -c -o "$WORK/strace.txt" "$BIN/bench_baseline" "$1/C/DB" "$2" > /dev/null || true
}

# The system calls of a strace -c summary by kind, as table cells: each
# kind with its variants (rename with renameat and renameat2, and so on),
# then every other call, then the total.
KINDS="newfstatat openat rename getdents64 fsync mkdir unlink write read"
by_kind() {  # strace summary
  awk -v kinds="$KINDS" '
    BEGIN {
      alias["renameat"] = "rename"; alias["renameat2"] = "rename"
      alias["fdatasync"] = "fsync"; alias["mkdirat"] = "mkdir"
      alias["unlinkat"] = "unlink"
    }
    $1 == "%" || $1 ~ /^-/ || NF < 5 { next }
    $NF == "total" { total = $4; next }
    { k = ($NF in alias) ? alias[$NF] : $NF; calls[k] += $4 }
    END {
      n = split(kinds, list, " ")
      for (i = 1; i <= n; ++i) { printf "%d | ", calls[list[i]]; listed += calls[list[i]] }
      printf "%d | %d", total - listed, total
    }' "$1"
}

median() {
  sort -g | awk '{ v[NR] = $1 } END { m = int((NR + 1) / 2); print (NR % 2) ? v[m] : (v[m] + v[m + 1]) / 2 }'
}
maxof() { sort -g | tail -1; }
ms() { awk -v s="$1" 'BEGIN { printf "%.1f", s * 1000 }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
le() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

# What a purged directory holds: every entry's kind, mode and name, every
# file's size, and the bytes of the data file and of each attachment under
# its name (the set-aside folder included).
digest() {  # dbdir
  # A run's record is there with its mode; its size tells the time and the
  # users, which differ from the baseline's.
  (cd "$1" && find . -type f -name run-record.txt -printf 'f %m %P\n' -o -type f -printf 'f %m %s %P\n' \
      -o -printf '%y %m %P\n' | LC_ALL=C sort &&
    find . -type f -name 'ORVA*' -print0 | LC_ALL=C sort -z | xargs -0 md5sum) |
    md5sum | cut -d' ' -f1
}

# The report lines of a purge's output (a record's line, an attachment's
# move), without the banner, the prompt before the first and the closing
# line; the baseline writes nothing else.
report_of() {  # output
  LC_ALL=C grep -a -o -E '(Data #.*|ORVA[0-9]{4}\.[A-Z]{3} -> .*)$' "$1" | md5sum | cut -d' ' -f1
}

# The ratio that purge is meant to stay within: the baseline's time (the
# same required work, without a journal or a lock), with room for what the
# journal, the lock and the platform layer cost, more for small files; and
# the processor time's, the same at every size.
target() {  # records
  if (($1 < 3000)); then echo 1.20; else echo 1.10; fi
}
CPU_TARGET=1.10

declare -A PURGE_MS BASE_MS
ROWS=()
CALL_ROWS=()
LOAD_START=$(load)

for variant in exact upper; do
  for n in $SIZES; do
    tmpl=$WORK/host-$n-$variant
    note "host: $n records, $variant names, $UNRELATED unrelated files (load $(load))"
    "$BIN/bench_genhost" purge "$tmpl" "$n" "$variant" "$UNRELATED"
    run=$WORK/run
    for f in p.times b.times m.times pairs cpu.pairs p.rss b.rss; do : > "$WORK/$f"; done
    status=ok; differs=""
    pout=$RESULTS/purge-$n-$variant.out
    bout=$RESULTS/baseline-$n-$variant.out
    mout=$RESULTS/model-$n-$variant.out
    for ((i = 0; i < REPS; ++i)); do
      fresh "$tmpl" "$run"
      read -r pt r code pu ps < <(time_purge "$run" "$pout")
      [[ $code == 0 ]] || status="purge exit $code"
      echo "$pt" >> "$WORK/p.times"; echo "$r" >> "$WORK/p.rss"
      # The three leave the same files and write the same report; once is
      # enough, since every run of a program does the same.
      if ((i == 0)); then pd=$(digest "$run/C/DB"); fi
      fresh "$tmpl" "$run"
      read -r bt r code bu bs < <(time_baseline "$run" "$variant" "$bout")
      [[ $code == 0 ]] || status="baseline exit $code"
      echo "$bt" >> "$WORK/b.times"; echo "$r" >> "$WORK/b.rss"
      awk -v a="$pt" -v b="$bt" 'BEGIN { printf "%.6f\n", a / b }' >> "$WORK/pairs"
      awk -v a="$pu" -v b="$ps" -v c="$bu" -v d="$bs" \
        'BEGIN { printf "%.6f\n", (a + b) / (c + d > 0 ? c + d : 1e-6) }' >> "$WORK/cpu.pairs"
      if ((i == 0)); then
        [[ $(digest "$run/C/DB") == "$pd" ]] || differs+=", files left differ"
        [[ $(report_of "$bout") == $(report_of "$pout") &&
           $(md5sum < "$bout" | cut -d' ' -f1) == $(report_of "$bout") ]] ||
          differs+=", report differs"
      fi
      fresh "$tmpl" "$run"
      read -r mt _ code _ < <(time_model "$run" "$variant" "$mout")
      [[ $code == 0 ]] || status="platform model exit $code"
      echo "$mt" >> "$WORK/m.times"
      if ((i == 0)); then
        [[ $(digest "$run/C/DB") == "$pd" ]] || differs+=", platform model's files differ"
        [[ $(report_of "$mout") == $(report_of "$pout") ]] || differs+=", platform model's report differs"
      fi
    done
    pcalls="| n/a |"; bcalls="| n/a |"
    if command -v strace > /dev/null; then
      fresh "$tmpl" "$run"; trace_purge "$run"
      cp "$WORK/strace.txt" "$RESULTS/strace-purge-$n-$variant.txt"
      pcalls=$(by_kind "$WORK/strace.txt")
      fresh "$tmpl" "$run"; trace_baseline "$run" "$variant"
      cp "$WORK/strace.txt" "$RESULTS/strace-baseline-$n-$variant.txt"
      bcalls=$(by_kind "$WORK/strace.txt")
    fi
    pt=$(median < "$WORK/p.times"); bt=$(median < "$WORK/b.times"); mt=$(median < "$WORK/m.times")
    prss=$(maxof < "$WORK/p.rss"); brss=$(maxof < "$WORK/b.rss")
    PURGE_MS[$n-$variant]=$pt; BASE_MS[$n-$variant]=$bt
    limit=$(target "$n")
    r=$(median < "$WORK/pairs" | xargs printf '%.2f')
    spread=$(sort -g "$WORK/pairs" | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.2f–%.2f", lo, hi }')
    verdict="holds"; le "$r" "$limit" || verdict="MISSED"
    cr=$(median < "$WORK/cpu.pairs" | xargs printf '%.2f')
    cpu_verdict="holds"; le "$cr" "$CPU_TARGET" || cpu_verdict="MISSED"
    [[ -z $differs ]] || verdict="not comparable${differs}"
    [[ $status == ok ]] || verdict="not comparable: $status"
    ROWS+=("| $n | $variant | $(ms "$pt") | $(ms "$mt") | $(ms "$bt") | $r | $spread | ≤ $limit $verdict | $cr | ≤ $CPU_TARGET $cpu_verdict | $(mib "$prss") | $(mib "$brss") |")
    CALL_ROWS+=("| $n | $variant | purge | $pcalls |" "| $n | $variant | baseline | $bcalls |")
    rm -rf "$tmpl" "$run"
  done
done
LOAD_END=$(load)

echo
echo "### purge against the baseline ($UNRELATED unrelated files in the directory, $REPS alternating runs)"
echo
echo "Times are medians; purge/baseline is the median of the runs' ratios (each purge run over the baseline run that follows it), beside the lowest and the highest of them; CPU is the same median for the processor time (user and system)."
echo
echo "| Records | Attachment names | purge ms | platform alone ms | baseline ms | purge/baseline | lowest–highest | target | CPU purge/baseline | CPU target | purge max RSS MiB | baseline max RSS MiB |"
echo "|---:|---|---:|---:|---:|---:|---|---|---:|---|---:|---:|"
printf '%s\n' "${ROWS[@]}"

echo
echo "### System calls by kind (strace -c -f, one run of each)"
echo
echo "| Records | Attachment names | program | $(sed 's/ / | /g' <<< "$KINDS") | other | total |"
echo "|---:|---|---|$(sed 's/[^ ]*/---:/g; s/ /|/g' <<< "$KINDS")|---:|---:|"
printf '%s\n' "${CALL_ROWS[@]}"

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

  # Data files larger than the largest host above: the first size past it,
  # and the most records that 16-bit record counters can number.
  echo
  echo "### Data files beyond 9,999 records ($UNRELATED unrelated files, exact names)"
  echo
  echo "| Records | purge exit | records after the run | purge ms | purge max RSS MiB | message about the data file |"
  echo "|---:|---:|---:|---:|---:|---|"
  for n in 10000 32767; do
    tmpl=$WORK/big-$n
    "$BIN/bench_genhost" purge "$tmpl" "$n" exact "$UNRELATED"
    fresh "$tmpl" "$WORK/run"
    read -r t prss code _ < <(time_purge "$WORK/run" "$RESULTS/purge-big-$n.out")
    # The template holds n records: the record count follows from the sizes.
    size_before=$(stat -c %s "$tmpl/C/DB/ORVA01.BBS")
    size_after=$(stat -c %s "$WORK/run/C/DB/ORVA01.BBS" 2>/dev/null || echo 0)
    after=$((size_after * n / size_before))
    # A refusal names the data file (after the prompt, on its line).
    said=$(grep -a 'ORVA01\.BBS' "$RESULTS/purge-big-$n.out" | head -1 | LC_ALL=C sed 's/.*>//' |
      iconv -f CP932 -t UTF-8 2>/dev/null | tr -d '\r|' || true)
    echo "| $n | $code | $after | $(ms "$t") | $(mib "$prss") | ${said:-(no message)} |"
    rm -rf "$tmpl" "$WORK/run"
  done
fi

# A database directory that holds many spellings of one name, differing
# only in the case of their letters, beside one with as many different
# names of the same length: purge --list lists every database's directory
# as a run's start-up does, and changes nothing, so one host of each serves
# every run.
echo
echo "### Many letter cases of one name ($REPS alternating runs of purge --list)"
echo
echo "| Files in the directory | different names ms | letter cases of one name ms | cases/different |"
echo "|---:|---:|---:|---:|"
for n in $CASES; do
  for kind in different same; do
    "$BIN/bench_genhost" cases "$WORK/cases-$kind" "$n" "$kind"
    : > "$WORK/$kind.times"
  done
  note "purge --list with $n names (load $(load))"
  status=""
  for ((i = 0; i < REPS; ++i)); do
    for kind in different same; do
      read -r t _ code _ < <(ORVA_DRIVE_C="$WORK/cases-$kind/C" BBSMES='C:\MES\' BBSTXT='C:\TXT\' \
        "$BIN/bench_measure" /dev/null "$RESULTS/list-$n-$kind.out" "$BIN/purge" --list)
      [[ $code == 0 ]] || status=" (purge exit $code)"
      echo "$t" >> "$WORK/$kind.times"
    done
  done
  dt=$(median < "$WORK/different.times"); st=$(median < "$WORK/same.times")
  echo "| $n | $(ms "$dt") | $(ms "$st") | $(ratio "$st" "$dt")$status |"
  rm -rf "$WORK/cases-different" "$WORK/cases-same"
done
echo
echo "The listing alone, in one process (bench_listing 40000): heap held, and the milliseconds to add every name, to find each in its own spelling (Find and HasExact), to find each in a spelling not held, and to remove them all in byte order."
echo
echo "| Names | kind | bytes | add ms | find held ms | find other case ms | remove ms |"
echo "|---:|---|---:|---:|---:|---:|---:|"
"$BIN/bench_listing" 40000

# Who holds a file open (a data file in use): the look through /proc on a
# machine of many descriptors, against a walk that only lists them.
echo
echo "Who holds a file open (bench_holders): the look for the processes of a refusal's note, beside children that hold many descriptors, against the same walk through /proc listing every descriptor without examining it; medians of $REPS runs."
echo
echo "| Processes started | descriptors each | descriptors on the machine | look ms | listing ms | look/listing | found |"
echo "|---:|---:|---:|---:|---:|---:|---|"
for shape in "0 0" "100 100" "100 900" "1000 1000"; do
  # shellcheck disable=SC2086
  "$BIN/bench_holders" $shape "$REPS"
done

# fieldview start-up: ten databases of 32 definitions, answered with an
# empty line; instructions counted by callgrind.
fv=$WORK/fieldview-host
"$BIN/bench_genhost" fieldview "$fv"
instr() {  # program...
  command -v valgrind > /dev/null || { echo 0; return; }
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
echo "Machine: $(nproc) cores, $(uname -sr), file system $(df -T "$WORK" | awk 'NR == 2 { print $2 }'); build $(basename "$(cd "$BUILD" && pwd)"); load average (1, 5, 15 min) $LOAD_START at the start of the timed runs, $LOAD_END at their end."
if [[ "${BENCH_KEEP:-0}" == 1 || -n "${BENCH_WORK:-}" ]]; then
  note "outputs and strace summaries kept in $RESULTS"
fi

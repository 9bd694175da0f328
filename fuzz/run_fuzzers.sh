#!/usr/bin/env bash
# Runs every libFuzzer harness of a fuzz build for a set time, several at
# once, each on a working copy of its seed corpus, and sums up the runs.
#
#   fuzz/run_fuzzers.sh BUILD_DIR SECONDS [PARALLEL] [HARNESS...]
#
# New inputs collect in BUILD_DIR/fuzz-work/<name>/corpus; a crash, leak,
# time-out or out-of-memory input is kept beside it, in fuzz-work/<name>/, as
# crash-* (and so on), to be copied into fuzz/corpus/<name>/ once it is fixed. The exit code is 1 when
# any harness found something.
set -u
build=${1:?build directory}
seconds=${2:?seconds per harness}
parallel=${3:-6}
shift 3 2>/dev/null || shift $#
src=$(cd "$(dirname "$0")" && pwd)
work=$build/fuzz-work

harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  for f in "$build"/bin/*_fuzzer; do
    [ -x "$f" ] && harnesses+=("$(basename "$f" _fuzzer)")
  done
fi
if [ ${#harnesses[@]} -eq 0 ]; then
  echo "no harnesses in $build/bin" >&2
  exit 2
fi

run_one() {
  name=$1
  dir=$work/$name
  mkdir -p "$dir/corpus"
  if [ -d "$src/corpus/$name" ]; then
    cp -n "$src/corpus/$name"/* "$dir/corpus/" 2>/dev/null
  fi
  # Reports of earlier runs are replaced; inputs found earlier are kept.
  rm -f "$dir/log"
  "$build/bin/${name}_fuzzer" "$dir/corpus" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=12000 -print_final_stats=1 -artifact_prefix="$dir/" \
    >"$dir/log" 2>&1
}
export -f run_one
export build seconds src work

printf '%s\n' "${harnesses[@]}" | xargs -P "$parallel" -I{} bash -c 'run_one {}'

status=0
printf '%-20s %12s %14s  %s\n' harness "exec/s" executions findings
for name in "${harnesses[@]}"; do
  dir=$work/$name
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log" | tail -1)
  found=$(cd "$dir" && ls -1 crash-* leak-* timeout-* oom-* slow-unit-* 2>/dev/null | tr '\n' ' ')
  if [ -z "$execs" ] || grep -q '^==[0-9]*==ERROR\|^SUMMARY:\|property broken' "$dir/log"; then
    [ -z "$found" ] && found="see $dir/log"
  fi
  [ -n "$found" ] && status=1
  printf '%-20s %12s %14s  %s\n' "$name" "${rate:-?}" "${execs:-?}" "${found:-none}"
done
exit $status

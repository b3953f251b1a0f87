#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ (clang, ASan + UBSan) into build-fuzz/ and
# runs each for the given number of seconds (default 60), two at a time when the
# machine has two cores or more. Prints per target the executions and the coverage
# of libFuzzer's final statistics; fails when any target crashes or breaks an
# invariant (the input is kept in build-fuzz/artifacts/).
# Usage: scripts/fuzz.sh [seconds] [target ...]   (targets without "fuzz_", e.g. rewrite)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
shift $(( $# > 0 ? 1 : 0 ))
build="$here/build-fuzz"
cmake -S "$here/fuzz" -B "$build" -DCMAKE_CXX_COMPILER="${CXX_FUZZ:-clang++}" >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=(assignment_line next_assignment rewrite settings checkpoint progress json proof)
fi
parallel=1
[ "$(nproc)" -ge 2 ] && parallel=2
parallel="${FUZZ_PARALLEL:-$parallel}"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/zorfel-fuzz-run.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
# The targets create their scratch folders under /dev/shm unless told otherwise.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export ZORFEL_FUZZ_SCRATCH="$(mktemp -d /dev/shm/zorfel-fuzz.XXXXXX)"
  trap 'rm -rf "$scratch" "$ZORFEL_FUZZ_SCRATCH"' EXIT
else
  export ZORFEL_FUZZ_SCRATCH="$scratch"
fi
mkdir -p "$build/artifacts"

run_target() {
  local t="$1"
  local corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  # New inputs go to the first folder; the seeds stay as they are.
  if "$build/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2560 \
       -artifact_prefix="$build/artifacts/$t-" "$corpus" "$here/fuzz/corpus/$t" >"$scratch/$t.log" 2>&1; then
    echo 0 >"$scratch/$t.rc"
  else
    echo 1 >"$scratch/$t.rc"
  fi
}

running=0
for t in "${targets[@]}"; do
  [ -x "$build/fuzz_$t" ] || { echo "no fuzz target fuzz_$t" >&2; exit 1; }
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$t" &
  running=$((running + 1))
done
wait || true

failed=0
printf '%-16s %12s %8s %8s %8s  %s\n' target executions exec/s cov features result
for t in "${targets[@]}"; do
  log="$scratch/$t.log"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  result=ok
  if [ "$(cat "$scratch/$t.rc")" != 0 ]; then
    result=FAILED
    failed=1
  fi
  printf '%-16s %12s %8s %8s %8s  %s\n' "$t" "${execs:-?}" "${speed:-?}" "${cov:-?}" "${ft:-?}" "$result"
  if [ "$result" = FAILED ]; then
    echo "---- fuzz_$t output (tail) ----"
    tail -n 40 "$log"
    echo "----"
  fi
done
exit "$failed"

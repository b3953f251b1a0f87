#!/usr/bin/env bash
# End-to-end throughput of -tf 66362159 64 65 on the host device under several
# settings. Each run works for SECONDS seconds (default 60), is stopped with SIGINT
# after its class, and the progress lines of its classes are averaged:
# GHz-days per day, seconds per class, and the share of time the host waited.
# Then, in CPU time, the CPU sieve's supply over the kernels' demand (sieve_supply)
# and each path's cost around its kernel (overhead), both built beside the binary.
# Usage: bench/e2e/e2e.sh [build/zorfel] [seconds]
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
binary=$(realpath "${1:-$here/build/zorfel}")
seconds=${2:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run_case() {
  local name=$1 settings=$2
  local dir="$work/$name"
  mkdir -p "$dir"
  printf '%b' "$settings" >"$dir/zorfel.ini"
  printf 'ProgressFormat=%%C %%t %%g %%W %%s\n' >>"$dir/zorfel.ini"
  (cd "$dir" && exec "$binary" -tf 66362159 64 65 >"$dir/out.txt" 2>&1) &
  local pid=$!
  sleep "$seconds"
  kill -INT "$pid" 2>/dev/null || true
  wait "$pid" || true
  # progress lines: class, seconds, GHz-d/day, wait %, sieve depth
  awk -v name="$name" '
    $1 ~ /^[0-9]+$/ && NF == 5 { n++; t += $2; g += $3; if ($4 != "n.a.") { w += $4; nw++ } s = $5 }
    END {
      if (n == 0) { printf "%-28s no class finished\n", name; exit }
      printf "%-28s classes %4d  s/class %7.3f  GHz-d/day %8.2f  wait %6s  sieve depth %s\n",
        name, n, t / n, g / n, nw ? sprintf("%.1f%%", w / nw) : "n.a.", s
    }' "$dir/out.txt"
}

echo "host device: $(nproc) hardware threads; ${seconds}s per case"
run_case "cpu-sieve NumStreams=3" "SieveOnGPU=0\nNumStreams=3\n"
run_case "cpu-sieve NumStreams=1" "SieveOnGPU=0\nNumStreams=1\n"
run_case "cpu-sieve NumStreams=10" "SieveOnGPU=0\nNumStreams=10\nCPUStreams=5\n"
run_case "gpu-sieve" "SieveOnGPU=1\n"
for tool in sieve_supply overhead; do
  program="$(dirname "$binary")/bench/e2e/$tool"
  if [ -x "$program" ]; then
    "$program" 2>/dev/null
  else
    echo "$tool: $program not built"
  fi
done

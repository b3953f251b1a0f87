#!/usr/bin/env bash
# Prints registers, stack and spills per kernel and architecture from the ptxas -v
# output of the CUDA build, and fails when, for any architecture built, a kernel
# spills or uses a stack frame, uses more registers than its launch bounds allow on
# that architecture (a bound ptxas could not apply), or ptxas warned.
# Usage: scripts/ptxas-report.sh [build-cuda/ptxas.log]
set -euo pipefail
log=${1:-build-cuda/ptxas.log}
[ -s "$log" ] || { echo "no ptxas figures in $log" >&2; exit 1; }
echo "CUDA build: ptxas figures per kernel and architecture"
bad=0
if grep -q 'ptxas warning' "$log"; then
  grep 'ptxas warning' "$log" | sort -u | sed 's/^/  ERROR: /' >&2
  bad=1
fi
# Register cap of a kernel: 65536 registers per multiprocessor shared by the resident
# blocks its launch bounds ask for (src/core/device.h), as many as the architecture
# holds, rounded down to a multiple of 8, at most 255.
report=$(awk '
  BEGIN { max_threads["75"] = 1024; max_threads["80"] = 2048; max_threads["86"] = 1536; max_threads["87"] = 1536;
          max_threads["89"] = 1536; max_threads["90"] = 2048; max_threads["100"] = 2048; max_threads["120"] = 1536 }
  /Compiling entry function/ {
    match($0, /'"'"'[^'"'"']+'"'"'/); name = substr($0, RSTART + 1, RLENGTH - 2)
    rest = substr($0, RSTART + RLENGTH); match(rest, /sm_[0-9]+[a-z]?/); arch = substr(rest, RSTART, RLENGTH)
  }
  /bytes stack frame/ { stack = $1; spill_st = $5; spill_ld = $9 }
  /Used [0-9]+ registers/ {
    match($0, /Used [0-9]+ registers/); regs = substr($0, RSTART + 5, RLENGTH - 15)
    blocks = 1
    if (name ~ /SegSieve|CalcBitToClear|CalcModularInverses/) blocks = 6
    else if (name ~ /_gs/) blocks = 2
    number = arch; sub(/^sm_/, "", number); sub(/[a-z]$/, "", number)
    threads = (number in max_threads) ? max_threads[number] : 1024
    if (blocks * 256 > threads) blocks = int(threads / 256)
    cap = int(65536 / (blocks * 256) / 8) * 8; if (cap > 255) cap = 255
    printf "%s\t%s\t%s\t%s\t%s\t%s\t%s\n", arch, name, regs, cap, stack, spill_st, spill_ld
  }
' "$log" | sort -u)
[ -n "$report" ] || { echo "no kernels found in $log" >&2; exit 1; }
while IFS=$'\t' read -r arch name regs cap stack st ld; do
  printf "  %-7s %-24s registers %3d (cap %3d)  stack %3d  spill stores %3d  spill loads %3d\n" \
    "$arch" "$(echo "$name" | c++filt | sed 's/(.*//')" "$regs" "$cap" "$stack" "$st" "$ld"
  if [ "$stack" -gt 0 ] || [ "$st" -gt 0 ] || [ "$ld" -gt 0 ]; then
    echo "  ERROR: $name spills or uses a stack frame on $arch" >&2
    bad=1
  fi
  if [ "$regs" -gt "$cap" ]; then
    echo "  ERROR: $name uses $regs registers on $arch, more than its launch bounds allow ($cap)" >&2
    bad=1
  fi
done <<<"$report"
echo "  architectures: $(cut -f1 <<<"$report" | sort -u | tr '\n' ' ')"
exit "$bad"

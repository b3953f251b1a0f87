#!/usr/bin/env bash
# Prints registers, stack and spills per kernel from the ptxas -v output of the CUDA
# build, and fails when any kernel spills or uses a stack frame.
set -euo pipefail
log=${1:-build-cuda/ptxas.log}
echo "CUDA build: ptxas figures per kernel"
awk '
  /Compiling entry function/ { match($0, /'"'"'[^'"'"']+'"'"'/); name = substr($0, RSTART + 1, RLENGTH - 2) }
  /bytes stack frame/ { stack = $1; spill_st = $5; spill_ld = $9 }
  /Used [0-9]+ registers/ {
    match($0, /Used [0-9]+ registers/); regs = substr($0, RSTART + 5, RLENGTH - 15);
    printf "%s\t%s\t%s\t%s\t%s\n", name, regs, stack, spill_st, spill_ld
  }
' "$log" | sort -u | while IFS=$'\t' read -r name regs stack st ld; do
  printf "  %-40s registers %3d  stack %3d  spill stores %3d  spill loads %3d\n" \
    "$(echo "$name" | c++filt | sed 's/(.*//')" "$regs" "$stack" "$st" "$ld"
  if [ "$stack" -gt 0 ] || [ "$st" -gt 0 ] || [ "$ld" -gt 0 ]; then
    echo "  ERROR: $name spills or uses a stack frame" >&2
    touch "$log.bad"
  fi
done
if [ -e "$log.bad" ]; then rm -f "$log.bad"; exit 1; fi

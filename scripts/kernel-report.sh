#!/usr/bin/env bash
# GPU cost of the candidate-test kernels without a GPU: builds the CUDA build's kernel
# library (or takes the build directory given) and prints per kernel the registers,
# stack, local and shared memory (cuobjdump -res-usage), the SASS instructions of one
# iteration of the exponent loop and of the whole kernel, one table per architecture
# built. Fails when a kernel uses a stack frame or local memory.
# Usage: scripts/kernel-report.sh [cuda build dir, default build-kernels-cuda]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-kernels-cuda}

# cuobjdump and nvdisasm: on the PATH, in the toolkit, or from the PyPI packages.
find_tool() {
  local t=$1
  command -v "$t" 2>/dev/null && return
  for d in /usr/local/cuda/bin $(python3 -c 'import site; print(" ".join(p + "/nvidia/cu13/bin" for p in site.getsitepackages()))' 2>/dev/null); do
    [ -x "$d/$t" ] && { echo "$d/$t"; return; }
  done
}
if [ -z "$(find_tool cuobjdump)" ] || [ -z "$(find_tool nvdisasm)" ]; then
  python3 -m pip install -q nvidia-cuda-cuobjdump nvidia-cuda-nvdisasm >/dev/null 2>&1 ||
    python3 -m pip install -q --break-system-packages nvidia-cuda-cuobjdump nvidia-cuda-nvdisasm >/dev/null
fi
cuobjdump=$(find_tool cuobjdump)
nvdisasm=$(find_tool nvdisasm)
[ -n "$cuobjdump" ] && [ -n "$nvdisasm" ] || { echo "cuobjdump/nvdisasm not found" >&2; exit 1; }
export PATH="$(dirname "$nvdisasm"):$PATH"

if [ ! -f "$build/CMakeCache.txt" ]; then
  # One architecture, so the figures below are those of one GPU generation.
  cmake -S . -B "$build" -DZORFEL_CUDA=ON -DCMAKE_BUILD_TYPE=Release -DCMAKE_CUDA_ARCHITECTURES=89-real >/dev/null
fi
cmake --build "$build" --target zorfel_kernels -j "$(nproc)" >"$build/kernels-build.log" 2>&1 ||
  { cat "$build/kernels-build.log"; exit 1; }
lib="$build/libzorfel_kernels.a"

# One line per kernel and architecture: registers, stack, local and shared memory.
"$cuobjdump" -res-usage "$lib" 2>/dev/null | awk '
  /arch = sm_/ { arch = $3 }
  /Function/ { name = $2; sub(":$", "", name) }
  /REG:/ { for (i = 1; i <= NF; i++) { split($i, kv, ":"); v[kv[1]] = kv[2] }
           print arch, name, v["REG"], v["STACK"], v["LOCAL"], v["SHARED"] }' | sort -u >"$build/kernels-res.txt"

# Per kernel and architecture: the SASS instructions of one exponent-loop iteration and
# of the whole kernel. A loop is the stretch from a backward branch's target to the
# branch; the exponent loop is, of the loops that hold no other loop, the one with the
# most integer multiplies (the squaring and the reduction of one step). That skips the
# division routine's self-branch at the end, and in a _gs kernel the loops around the
# exponent loop (the rounds, the survivor list) and the bit loops beside it.
"$cuobjdump" -sass "$lib" 2>/dev/null | python3 -c '
import re, sys
MULTIPLY = re.compile(r"(@!?U?P\w+\s+)?(IMAD|IMUL)(?!\.(MOV|SHL|IADD))")
arch, name, code, branches = "?", None, {}, []
def flush():
    if not name: return
    best = (0, 0)  # (multiplies, instructions) of the exponent loop
    for first, last in branches:
        if any((f, l) != (first, last) and first <= f and l <= last for f, l in branches): continue
        multiplies = sum(1 for a in range(first, last + 1) if MULTIPLY.match(code.get(a, "")))
        best = max(best, (multiplies, last - first + 1))
    total = sum(1 for text in code.values() if not text.startswith("NOP"))
    print(arch, name, best[1], total)
for line in sys.stdin:
    m = re.search(r"arch = (sm_\d+)", line)
    if m:
        flush(); arch, name = m.group(1), None; continue
    m = re.search(r"Function : (\S+)", line)
    if m:
        flush(); name, code, branches = m.group(1), {}, []; continue
    m = re.match(r"\s+/\*([0-9a-f]{4,})\*/\s+(.*)", line)
    if not m or not name: continue
    at = int(m.group(1), 16) // 16
    code[at] = m.group(2)
    b = re.search(r"\bBRA\S*\s[^;]*?(0x[0-9a-f]+)\s*;", m.group(2))  # BRA 0x.., BRA.U UP0, 0x.., BRA P1, 0x..
    if b and int(b.group(1), 16) // 16 <= at:
        branches.append((int(b.group(1), 16) // 16, at))
flush()
' | sort -u >"$build/kernels-sass.txt"

# A table per architecture, the kernels in name order.
awk 'NR == FNR { sass[$1 " " $2] = $3 " " $4; next }
     { print $0, ($1 " " $2 in sass) ? sass[$1 " " $2] : "0 0" }' "$build/kernels-sass.txt" "$build/kernels-res.txt" |
  sort -k1,1V -k2,2 | while read -r arch name regs stack local shared loop total; do
  if [ "$arch" != "${shown:-}" ]; then
    [ -n "${shown:-}" ] && echo
    echo "CUDA build ($arch): candidate-test kernels"
    printf "  %-20s %9s %6s %6s %7s %16s %13s\n" kernel registers stack local shared "loop iteration" "whole kernel"
    shown=$arch
  fi
  printf "  %-20s %9d %6d %6d %7d %11d instr %7d instr\n" "$(echo "$name" | c++filt | sed 's/(.*//')" \
    "$regs" "$stack" "$local" "$shared" "$loop" "$total"
done
if awk '$4 > 0 || $5 > 0 { bad = 1 } END { exit !bad }' "$build/kernels-res.txt"; then
  echo "ERROR: a kernel uses a stack frame or local memory" >&2
  exit 1
fi

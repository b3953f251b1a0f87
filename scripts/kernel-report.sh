#!/usr/bin/env bash
# GPU cost of the candidate-test kernels without a GPU: builds the CUDA build's kernel
# library (or takes the build directory given) and prints per kernel the registers,
# stack, local and shared memory (cuobjdump -res-usage), the SASS instructions of one
# iteration of the exponent loop (the kernel's backward branch) and of the whole kernel.
# Fails when a kernel uses a stack frame or local memory.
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

"$cuobjdump" -res-usage "$lib" 2>/dev/null | awk '
  /Function/ { name = $2; sub(":$", "", name) }
  /REG:/ { for (i = 1; i <= NF; i++) { split($i, kv, ":"); v[kv[1]] = kv[2] }
           print name, v["REG"], v["STACK"], v["LOCAL"], v["SHARED"] }' | sort -u >"$build/kernels-res.txt"

# Per function: instructions between the target and the source of its backward branch
# (the exponent loop; the division routine's self-branch at the end is not one).
"$cuobjdump" -sass "$lib" 2>/dev/null | python3 -c '
import re, sys
name, loop, total = None, 0, 0
def flush():
    if name: print(name, loop, total)
for line in sys.stdin:
    m = re.search(r"Function : (\S+)", line)
    if m:
        flush(); name, loop, total = m.group(1), 0, 0; continue
    m = re.match(r"\s+/\*([0-9a-f]{4,})\*/\s+(.*)", line)
    if not m: continue
    addr = int(m.group(1), 16)
    if not m.group(2).startswith("NOP"): total += 1
    b = re.search(r"BRA (0x[0-9a-f]+)", m.group(2))
    if b and int(b.group(1), 16) < addr:
        loop = max(loop, (addr - int(b.group(1), 16)) // 16 + 1)
flush()
' | sort -u >"$build/kernels-sass.txt"

echo "CUDA build (sm_89): candidate-test kernels"
printf "  %-18s %9s %6s %6s %7s %16s %13s\n" kernel registers stack local shared "loop iteration" "whole kernel"
bad=0
join "$build/kernels-res.txt" "$build/kernels-sass.txt" | while read -r name regs stack local shared loop total; do
  printf "  %-18s %9d %6d %6d %7d %11d instr %7d instr\n" "$(echo "$name" | c++filt | sed 's/(.*//')" \
    "$regs" "$stack" "$local" "$shared" "$loop" "$total"
done
if awk '$3 > 0 || $4 > 0 { bad = 1 } END { exit !bad }' "$build/kernels-res.txt"; then
  echo "ERROR: a kernel uses a stack frame or local memory" >&2
  exit 1
fi

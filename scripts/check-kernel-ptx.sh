#!/usr/bin/env bash
# Compiles every device source (src/kernels, src/gpusieve) to PTX for the CUDA build's
# lowest and highest targets and checks the carry chains of every kernel
# (scripts/check-carry-chains.py). Needs nvcc; fails on a broken chain.
# Usage: scripts/check-kernel-ptx.sh [architectures, default "75 120"]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
archs=${1:-"75 120"}
out="$(mktemp -d "${TMPDIR:-/tmp}/zorfel-ptx.XXXXXX")"
trap 'rm -rf "$out"' EXIT
nvcc=$(command -v nvcc || echo /usr/local/cuda/bin/nvcc)
files=()
for arch in $archs; do
  for src in "$here"/src/kernels/*.cu "$here"/src/gpusieve/*.cu; do
    ptx="$out/$(basename "$src" .cu).compute_$arch.ptx"
    "$nvcc" -ptx -arch="compute_$arch" -std=c++17 -O3 -I "$here/src" -DZORFEL_CUDA_BUILD=1 -x cu "$src" -o "$ptx"
    files+=("$ptx")
  done
done
python3 "$here/scripts/check-carry-chains.py" "${files[@]}"

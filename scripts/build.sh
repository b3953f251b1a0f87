#!/usr/bin/env bash
# Builds the host build into build/ (and the CUDA build into build-cuda/, for the
# default architectures unless the environment variable CUDAARCHS names others,
# when nvcc is on the PATH and ZORFEL_SKIP_CUDA is not set; its ptxas figures go to
# build-cuda/ptxas.log).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# Tests on even when scripts/run.sh configured build/ without them.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build build -j "$jobs"
if command -v nvcc >/dev/null 2>&1 && [ -z "${ZORFEL_SKIP_CUDA:-}" ]; then
  cmake -S . -B build-cuda -DZORFEL_CUDA=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
  if ! cmake --build build-cuda -j "$jobs" >build-cuda/build.log 2>&1; then
    cat build-cuda/build.log
    echo "CUDA build failed" >&2
    exit 1
  fi
  grep -E 'ptxas info|ptxas warning|bytes stack frame' build-cuda/build.log >build-cuda/ptxas.log || true
  test -x build-cuda/zorfel
fi

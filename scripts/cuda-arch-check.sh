#!/usr/bin/env bash
# Checks that the CUDA build holds code for the GPUs it is meant for: the default
# build (build-cuda, configured without CMAKE_CUDA_ARCHITECTURES) machine code for
# sm_75, sm_80, sm_86, sm_89, sm_90 and sm_120 plus PTX for compute_120, in every
# unit with device code; and a build for one architecture a user names
# (-DCMAKE_CUDA_ARCHITECTURES=86, in build-cuda-arch86) that one only, as machine
# code and PTX. Reads the binaries with cuobjdump --list-elf --list-ptx.
# Usage: scripts/cuda-arch-check.sh [default cuda build dir, default build-cuda]
set -euo pipefail
cd "$(dirname "$0")/.."
default_build=${1:-build-cuda}
single_build=build-cuda-arch86

# cuobjdump: on the PATH, in the toolkit, or from the PyPI package.
find_cuobjdump() {
  command -v cuobjdump 2>/dev/null && return
  for d in /usr/local/cuda/bin $(python3 -c 'import site; print(" ".join(p + "/nvidia/cu13/bin" for p in site.getsitepackages()))' 2>/dev/null); do
    [ -x "$d/cuobjdump" ] && { echo "$d/cuobjdump"; return; }
  done
}
if [ -z "$(find_cuobjdump)" ]; then
  python3 -m pip install -q nvidia-cuda-cuobjdump >/dev/null 2>&1 ||
    python3 -m pip install -q --break-system-packages nvidia-cuda-cuobjdump >/dev/null
fi
cuobjdump=$(find_cuobjdump)
[ -n "$cuobjdump" ] || { echo "cuobjdump not found" >&2; exit 1; }

jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6
build() {  # build dir, extra cmake arguments
  local dir=$1; shift
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" -DZORFEL_CUDA=ON -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  fi
  cmake --build "$dir" --target zorfel -j "$jobs" >"$dir/arch-check-build.log" 2>&1 ||
    { cat "$dir/arch-check-build.log"; exit 1; }
}

# check binary "expected sm list" "expected compute list": per unit with device code,
# the architectures of its ELF and PTX entries must be exactly the expected ones.
failed=0
check() {
  local binary=$1 want_elf=$2 want_ptx=$3
  local listing units
  listing=$("$cuobjdump" --list-elf --list-ptx "$binary")
  units=$(sed -nE 's/^(ELF|PTX) file +[0-9]+: ([^.]+)\..*/\2/p' <<<"$listing" | sort -u)
  [ -n "$units" ] || { echo "  ERROR: $binary holds no device code" >&2; failed=1; return; }
  for unit in $units; do
    local elf ptx
    elf=$(sed -nE "s/^ELF file +[0-9]+: $unit\.(sm_[0-9]+[a-z]?)\.cubin$/\1/p" <<<"$listing" | sort -V | tr '\n' ' ')
    ptx=$(sed -nE "s/^PTX file +[0-9]+: $unit\.sm_([0-9]+[a-z]?)\.ptx$/compute_\1/p" <<<"$listing" | sort -V | tr '\n' ' ')
    printf "  %-16s machine code: %-40s PTX: %s\n" "$unit" "$elf" "$ptx"
    if [ "$elf" != "$want_elf " ] || [ "$ptx" != "$want_ptx " ]; then
      echo "  ERROR: $unit in $binary should hold machine code for $want_elf and PTX for $want_ptx" >&2
      failed=1
    fi
  done
}

build "$default_build"
echo "CUDA build, default architectures ($default_build/zorfel):"
check "$default_build/zorfel" "sm_75 sm_80 sm_86 sm_89 sm_90 sm_120" "compute_120"

build "$single_build" -DCMAKE_CUDA_ARCHITECTURES=86
echo "CUDA build for one architecture, -DCMAKE_CUDA_ARCHITECTURES=86 ($single_build/zorfel):"
check "$single_build/zorfel" "sm_86" "compute_86"
exit "$failed"

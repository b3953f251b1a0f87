#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks for zorfel.
# Usage: scripts/install-deps.sh [run|test]   (default test)
#   run:  what building and running the program needs: CMake, clang (the host build's
#         compiler; g++ for its C++ library and the sanitizer build), Boost.Context
#         (the host build's fibers) and Google Highway (the host build's kernels in
#         SIMD lanes with run-time dispatch).
#   test: that plus the tests' GoogleTest and GMP, Python 3 (the check of the
#         self-test table), Google Benchmark, and clang's sanitizer and libFuzzer
#         runtimes (libclang-rt-dev) for the fuzz targets, clang-format 14
#         (scripts/check-format.sh) and Ninja (the sanitizer build's generator).
set -euo pipefail
what=${1:-test}
packages=(cmake g++ clang make libboost-context-dev libhwy-dev)
case "$what" in
  run) ;;
  test) packages+=(libgtest-dev libgmock-dev libgmp-dev python3 libbenchmark-dev libclang-rt-dev clang-format-14 ninja-build) ;;
  *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac
need=()
for pkg in "${packages[@]}"; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi

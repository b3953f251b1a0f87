#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test zorfel.
# The program needs Boost.Context and Google Highway (host build: kernels in SIMD
# lanes with run-time dispatch); the tests add GoogleTest
# and GMP; the benchmarks use Google Benchmark; the fuzz targets clang with its
# sanitizer and libFuzzer runtimes (libclang-rt-dev).
set -euo pipefail
need=()
for pkg in cmake g++ make libboost-context-dev libhwy-dev libgtest-dev libgmock-dev libgmp-dev libbenchmark-dev clang libclang-rt-dev; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi

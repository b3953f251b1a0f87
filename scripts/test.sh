#!/usr/bin/env bash
# Sets up a fresh machine with the test dependencies, checks the formatting of the
# sources, builds both builds and runs
# every test: the register, spill and architecture checks of the CUDA build (when
# nvcc is there), the unit and black-box tests of the host build, the host build
# cross-compiled for arm64 (build only), the Windows cross build (MinGW-w64) with its
# unit tests and program runs under Wine, the unit tests again under AddressSanitizer
# and UndefinedBehaviorSanitizer, and each fuzz target for FUZZ_SECONDS (default 60).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh" test
"$here/scripts/check-format.sh"
"$here/scripts/build.sh"
if [ -d "$here/build-cuda" ]; then
  "$here/scripts/ptxas-report.sh" "$here/build-cuda/ptxas.log"
  "$here/scripts/cuda-arch-check.sh" "$here/build-cuda"
fi
(cd "$here/build" && ctest --output-on-failure -j "$(nproc)")
"$here/scripts/cross-build-arm64.sh"
"$here/scripts/cross-build-windows.sh"
"$here/scripts/test-sanitizers.sh"
"$here/scripts/fuzz.sh" "${FUZZ_SECONDS:-60}"

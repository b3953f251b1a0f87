#!/usr/bin/env bash
# Sets up a fresh machine, builds both builds and runs every test: the unit and
# black-box tests of the host build, the unit tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, each fuzz target for FUZZ_SECONDS (default 60), and
# the host build cross-compiled for arm64 (build only).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh"
if [ -d "$here/build-cuda" ]; then
  "$here/scripts/ptxas-report.sh" "$here/build-cuda/ptxas.log"
fi
(cd "$here/build" && ctest --output-on-failure -j "$(nproc)")
"$here/scripts/cross-build-arm64.sh"
"$here/scripts/test-sanitizers.sh"
"$here/scripts/fuzz.sh" "${FUZZ_SECONDS:-60}"

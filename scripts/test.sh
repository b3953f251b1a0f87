#!/usr/bin/env bash
# Sets up a fresh machine, builds both builds and runs every test.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh"
if [ -d "$here/build-cuda" ]; then
  "$here/scripts/ptxas-report.sh" "$here/build-cuda/ptxas.log"
fi
cd "$here/build"
ctest --output-on-failure -j "$(nproc)"

#!/usr/bin/env bash
# Sets up a fresh machine, builds zorfel and runs it in the folder run/ with the
# arguments given, for example: scripts/run.sh -tf 66362159 64 65
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh"
ZORFEL_SKIP_CUDA=1 "$here/scripts/build.sh" >/dev/null
mkdir -p "$here/run"
cd "$here/run"
exec "$here/build/zorfel" "$@"

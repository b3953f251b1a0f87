#!/usr/bin/env bash
# Sets up a fresh machine with what running needs, builds zorfel (host build) and
# runs it in the folder run/ with the arguments given, for example:
#   scripts/run.sh -tf 66362159 64 65
# A first run gets a copy of the commented zorfel.ini; an existing one is kept.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh" run
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$here/build" --target zorfel -j "$(nproc)" >/dev/null
mkdir -p "$here/run"
[ -e "$here/run/zorfel.ini" ] || cp "$here/zorfel.ini" "$here/run/zorfel.ini"
cd "$here/run"
exec "$here/build/zorfel" "$@"

#!/usr/bin/env bash
# Checks that the C++ and CUDA sources of src/, tests/, bench/ and fuzz/ are formatted as
# the top .clang-format says, with clang-format 14 (another version formats some
# constructs differently). Installs clang-format-14 with apt-get when it is missing.
# Lists every file whose formatting differs and exits 1 then; `--fix` reformats them.
# Usage: scripts/check-format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."
fix=0
case "${1:-}" in
  "") ;;
  --fix) fix=1 ;;
  *) echo "usage: $0 [--fix]" >&2; exit 2 ;;
esac

formatter=$(command -v clang-format-14 || true)
if [ -z "$formatter" ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq clang-format-14
  formatter=$(command -v clang-format-14)
fi

mapfile -d '' files < <(find src tests bench fuzz -type f \
  \( -name '*.h' -o -name '*.cpp' -o -name '*.cu' -o -name '*.cuh' \) -print0 | sort -z)

if [ "$fix" -eq 1 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P 8 "$formatter" -i --style=file
  exit 0
fi

# One line per file that the formatter would change.
unformatted=$(printf '%s\0' "${files[@]}" | xargs -0 -n 1 -P 8 sh -c \
  '"$0" --style=file "$1" | cmp -s - "$1" || echo "$1"' "$formatter" | sort)
if [ -n "$unformatted" ]; then
  echo "not formatted as .clang-format says ($(echo "$unformatted" | wc -l) files; scripts/check-format.sh --fix reformats them):"
  echo "$unformatted"
  exit 1
fi
echo "formatting: ${#files[@]} files as .clang-format says"

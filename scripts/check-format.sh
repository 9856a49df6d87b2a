#!/usr/bin/env bash
# Fails when a C++ file of the tree differs from the repository's .clang-format, naming each file.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
formatter="${CLANG_FORMAT:-clang-format}"
if ! command -v "$formatter" >/dev/null 2>&1; then
  echo "check-format: $formatter not found (scripts/ensure-deps.sh installs it)" >&2
  exit 1
fi
cd "$root"
mapfile -t files < <(find src tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) | sort)
differing=0
for f in "${files[@]}"; do
  if ! "$formatter" --dry-run --Werror "$f" >/dev/null 2>&1; then
    echo "$f: differs from .clang-format (clang-format -i $f)" >&2
    differing=$((differing + 1))
  fi
done
[ "$differing" -eq 0 ] || { echo "check-format: $differing of ${#files[@]} files differ" >&2; exit 1; }
echo "check-format: ${#files[@]} files match .clang-format"

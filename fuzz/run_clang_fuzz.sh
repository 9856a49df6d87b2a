#!/usr/bin/env bash
# Builds the journal parser's libFuzzer target alone with clang into BUILD and runs it for SECONDS
# on the journal corpus (new inputs go to BUILD/corpus, not into the repository).
#   run_clang_fuzz.sh CLANGXX BUILD SECONDS
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
clangxx="$1" build="$2" seconds="$3"
launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$clangxx" \
  -DCMAKE_C_COMPILER="${clangxx%++}" "${launcher[@]}" >/dev/null
cmake --build "$build" --target fuzz_journal_parser -j 2 >/dev/null
mkdir -p "$build/corpus"
# No input may take longer than two seconds: a hand-made journal must never hold up a start.
"$build/fuzz_journal_parser" -max_total_time="$seconds" -timeout=2 -print_final_stats=0 \
  "$build/corpus" "$here/journal_corpus"

#!/usr/bin/env bash
# Plays the sweeps whose tables docs/simulation.md shows and prints each as the page holds it: the
# command line, then the table and the note below it. With --check DOC it fails, naming the
# figure, when DOC does not hold a figure word for word: the page's figures always reproduce.
#
# Usage: scripts/simulation-figures.sh [--check DOC] [DUALTASK_SIM]
set -euo pipefail
check=""
if [ "${1:-}" = "--check" ]; then check="$2"; shift 2; fi
sim="${1:-build/dualtask-sim}"
[ -x "$sim" ] || { echo "no dualtask-sim at $sim (give its path)" >&2; exit 2; }

figures=(
  "--sweep lambda=2:6.5:0.25 --sessions 4"
  "--sweep lambda=2:6.5:0.25 --sessions 4 --noise 25"
  "--sweep delay=0.05:0.4:0.05 --sessions 4"
  "--sweep lambda=1.5:4:0.25 --sessions 4 --gain-k 2.5"
)
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
for options in "${figures[@]}"; do
  # The table on standard output, then the note on standard error, as one block.
  # shellcheck disable=SC2086
  "$sim" $options > "$work/table" 2> "$work/note"
  block="$(cat "$work/table" "$work/note")"
  if [ -n "$check" ]; then
    if ! python3 -c 'import sys; sys.exit(0 if sys.argv[2] + "\n" in open(sys.argv[1]).read() else 1)' \
        "$check" "$block"; then
      echo "$check does not show the figure of dualtask-sim $options as it now comes out:" >&2
      echo "$block" >&2
      failed=1
    fi
  else
    printf '`dualtask-sim %s`:\n\n```\n%s\n```\n\n' "$options" "$block"
  fi
done
exit "$failed"

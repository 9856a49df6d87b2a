#!/usr/bin/env bash
# The dataset made by headless sessions passes the official validator with 0 errors.
set -euo pipefail
maker="$1"
validator_folder="$2"
root="$(cd "$(dirname "$0")/../../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$maker" "$work/"
# The run with markers has its event file, with markers sent and markers lost.
events="$(ls "$work"/bids/sub-07/ses-1/beh/*_events.tsv)"
[ "$(echo "$events" | wc -l)" = 1 ] || { echo "FAIL: not one event file: $events"; exit 1; }
grep -q $'\t1\t' "$events" || { echo "FAIL: no marker sent in $events"; exit 1; }
grep -q $'\t0\tn/a' "$events" || { echo "FAIL: no marker lost in $events"; exit 1; }
"$root/scripts/validate-bids.sh" "$validator_folder" "$work/bids"

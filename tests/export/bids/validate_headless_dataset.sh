#!/usr/bin/env bash
# The dataset made by headless sessions passes the official validator with 0 errors.
set -euo pipefail
maker="$1"
validator_folder="$2"
root="$(cd "$(dirname "$0")/../../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$maker" "$work/"
# Every run has its event file; the run with markers has their rows in it, markers sent and
# markers lost, and so has the exercise run before it.
runs="$(ls "$work"/bids/sub-07/ses-1/beh/*_task-dualtask_run-*_beh.tsv | wc -l)"
[ "$(ls "$work"/bids/sub-07/ses-1/beh/*_task-dualtask_run-*_events.tsv | wc -l)" = "$runs" ] ||
  { echo "FAIL: not an event file for each of the $runs runs"; exit 1; }
events="$(grep -l $'\tsent\t' "$work"/bids/sub-07/ses-1/beh/*_task-dualtask_run-*_events.tsv)"
[ "$(echo "$events" | wc -l)" = 1 ] || { echo "FAIL: not one run with markers: $events"; exit 1; }
grep -q $'\tprobe\t' "$events" || { echo "FAIL: no probe rows in $events"; exit 1; }
exercise="$(ls "$work"/bids/sub-07/ses-1/beh/*_task-dualtask_acq-exercise_run-*_events.tsv)"
[ "$(echo "$exercise" | wc -l)" = 1 ] || { echo "FAIL: not one exercise event file: $exercise"; exit 1; }
grep -q $'	exercise_start	1' "$exercise" || { echo "FAIL: no exercise start in $exercise"; exit 1; }
grep -q $'\t1\t' "$events" || { echo "FAIL: no marker sent in $events"; exit 1; }
grep -q $'\t0\tn/a' "$events" || { echo "FAIL: no marker lost in $events"; exit 1; }
# The first run's probes were presented: its trial table has the refreshes late.
presented="$(grep -l $'\trefreshes_late$' "$work"/bids/sub-07/ses-1/beh/*_beh.tsv)"
[ "$(echo "$presented" | wc -l)" = 1 ] || { echo "FAIL: not one presented run: $presented"; exit 1; }
grep -q '"ProbeOnsets": "presented frame completions"' "${presented%.tsv}.json" ||
  { echo "FAIL: the presented run's sidecar does not say so"; exit 1; }
"$root/scripts/validate-bids.sh" "$validator_folder" "$work/bids"

#!/usr/bin/env bash
# Two scripted starts of the real program under Xvfb, then the behavioural dataset below the
# program folder: it passes the official validator with 0 errors, the second run took the next
# run index instead of replacing the first, and the trial table has a row for every row of the
# lab's memory search file. Exits 77 (skipped) when the validator could not be installed.
set -euo pipefail

dualtask="$1"
store_tool="$2"
build_dir="$(dirname "$dualtask")"
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$(dirname "$0")/lib/bids_validator.sh"

source "$(dirname "$0")/lib/common.sh"
start_xvfb
prepare_program_folder
"$store_tool" set "$store" DURATION DUAL_TASK 6
"$store_tool" set "$store" SESSION SESSION_ID 2
"$store_tool" set "$store" DUAL_TASK REMEMBER_MOVEMENTS 1

# One scripted start, driven as an operator and a participant would, until the run ends.
session() {
  start_program program
  start_run
  wait_for_window "Dual task"
  answer_a_few_probes
  wait_for_end
  [ "$status" = 0 ] || fail "program exited with status $status"
}

session
session

beh="$DUALTASK_HOME/bids/sub-07/ses-2/beh"
for run in 3 4; do
  for f in beh.tsv beh.json recording-tracking_physio.tsv.gz recording-tracking_physio.json \
           recording-cursor_physio.tsv.gz recording-cursor_physio.json; do
    [ -s "$beh/sub-07_ses-2_task-dualtask_run-${run}_$f" ] || fail "missing run $run's $f"
  done
done
[ "$(grep -c . "$DUALTASK_HOME/bids/participants.tsv")" = 2 ] || fail "participants.tsv is not one header and one row"
grep -q '"DisplayBackEnd": "clock"' "$beh/sub-07_ses-2_task-dualtask_run-3_beh.json" ||
  fail "the sidecar does not name the clock model"
grep -q '"LockedToMonitor": false' "$beh/sub-07_ses-2_task-dualtask_run-3_beh.json" ||
  fail "the clock model is not marked as unlocked"

# The lab's memory search file holds both runs, one table each; each run's trial table has as many
# rows as its table.
mem="$(ls "$DUALTASK_HOME"/07/07T3Mem*.txt)"
tables=$(awk '/^Trial\tClock time\tStim/{t++; next} /^\r?$/{if (t) { print n; n=0; t=0 } next} t{n++} END{if (t) print n}' "$mem" | tr '\n' ' ')
rows="$(( $(wc -l <"$beh/sub-07_ses-2_task-dualtask_run-3_beh.tsv") - 1 )) $(( $(wc -l <"$beh/sub-07_ses-2_task-dualtask_run-4_beh.tsv") - 1 )) "
echo "memory search tables: $tables; trial tables: $rows"
[ "$tables" = "$rows" ] || fail "trial tables ($rows) do not match the memory search file ($tables)"

"$root/scripts/validate-bids.sh" "$validator_folder" "$DUALTASK_HOME/bids" || fail "the dataset does not validate"
echo "BIDS dataset of a scripted session: passed"

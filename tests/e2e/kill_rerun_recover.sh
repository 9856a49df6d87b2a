#!/usr/bin/env bash
# A lab's day with the real program under Xvfb: a run is killed part-way, the operator plays the
# session again to its end, and dualtask-recover runs afterwards. The later run's blocks, log and
# dataset run stay byte for byte; the killed run follows it in the result files and keeps the
# dataset's run index and scans row of its earlier start; the dataset validates with 0 errors
# before and after the recovery. Exits 77 (skipped) when the validator could not be installed.
set -euo pipefail

dualtask="$1"
store_tool="$2"
build_dir="$(dirname "$dualtask")"
root="$(cd "$(dirname "$0")/../.." && pwd)"
recover="$build_dir/dualtask-recover"
source "$(dirname "$0")/lib/bids_validator.sh"

source "$(dirname "$0")/lib/common.sh"
start_session_setup 8
user="$DUALTASK_HOME/07"
scans="$DUALTASK_HOME/bids/sub-07/sub-07_scans.tsv"

# The first run is killed 3 s in; its journal stays.
start_program killed
start_run
wait_for_window "Dual task"
sleep 3
kill -9 "$program_pid"; wait "$program_pid" 2>/dev/null || true; program_pid=""
ls "$user"/Journal/*.journal >/dev/null 2>&1 || fail "no journal after the kill"
# Its own log is named after its start, to the second: the next run starts in another one.
sleep 1.2

# The session played again, to its end.
start_program again
start_run
wait_for_window "Dual task"
answer_a_few_probes
wait_for_end
[ "$status" = 0 ] || fail "the run played again ended with status $status"
"$root/scripts/validate-bids.sh" "$validator_folder" "$DUALTASK_HOME/bids" >"$work/validate1.log" 2>&1 ||
  fail "the dataset with the killed run's index left free does not validate"
# What the later run wrote, as it is now.
(cd "$DUALTASK_HOME" && find . -type f ! -path './Journal/*' ! -path './07/Journal/*' -print0 |
  sort -z | xargs -0 md5sum) >"$work/later.sums"
mkdir "$work/later"
for name in Events/07T3EventsDL.txt 07T3TrackDL.txt 07T3MemDL.txt Logs/07T3MemCheckDL.txt; do
  cp "$user/$name" "$work/later/${name//\//_}"
done
later_log="$(ls "$user"/Logs/07T3DualTaskLogDL-*.txt)"
[ "$(echo "$later_log" | wc -l)" = 1 ] || fail "not one run's own log before the recovery: $later_log"

"$recover" >"$work/recover.log" 2>&1 || fail "dualtask-recover failed"
grep -q "recovered user \"07\"" "$work/recover.log" || fail "dualtask-recover did not say what it recovered"

# The later run's own log, its report and its dataset files are untouched; the result files
# only grew after its bytes.
while read -r sum name; do
  case "$name" in
    *T3EventsDL.txt|*T3TrackDL.txt|*T3MemDL.txt|*T3MemCheckDL.txt) ;;  # compared below
    *_scans.tsv) ;;  # the killed run's row goes in
    *) [ "$(md5sum <"$DUALTASK_HOME/${name#./}" | cut -d' ' -f1)" = "$sum" ] ||
         fail "the recovery changed $name" ;;
  esac
done <"$work/later.sums"
cmp -s "$later_log" "$user/Logs/07DualTaskLog.txt" || fail "the latest log is no longer the later run's"
own_logs="$(ls "$user"/Logs/07T3DualTaskLogDL-*.txt | wc -l)"
[ "$own_logs" = 2 ] || fail "$own_logs runs' own logs after the recovery, expected 2"
python3 - "$user" "$work/later" <<'PY' || fail "the result files do not hold the runs as they should"
import sys
user, later = sys.argv[1:]
for name in ["Events/07T3EventsDL.txt", "07T3TrackDL.txt", "07T3MemDL.txt", "Logs/07T3MemCheckDL.txt"]:
    data = open(f"{user}/{name}", "rb").read()
    before = open(f"{later}/{name.replace('/', '_')}", "rb").read()
    assert data.count(b"Parameters.\r\n") == 2, name
    assert data.startswith(before) and len(data) > len(before), name
print("both runs in every result file, the later run's bytes first and unchanged")
PY

# The killed run has the earlier start and the lower run index; rows in the order of the starts.
python3 - "$scans" <<'PY' || fail "the scans table does not follow the runs' starts"
import sys
rows = [l.rstrip("\n").split("\t") for l in open(sys.argv[1])][1:]
runs = [(r[1], int(r[0].split("_run-")[1].split("_")[0])) for r in rows]
assert len(runs) == 2, runs
assert runs[0][0] < runs[1][0] and runs[0][1] < runs[1][1], runs
print("runs by start:", runs)
PY
"$root/scripts/validate-bids.sh" "$validator_folder" "$DUALTASK_HOME/bids" >"$work/validate2.log" 2>&1 ||
  fail "the dataset after the recovery does not validate"
echo "killed, played again and recovered: each run in its own place, the dataset valid throughout"

#!/usr/bin/env bash
# A display server that cannot keep up: Xvfb shares one processor with two busy loops at the
# lowest priority, so its simulated vblank reports come late and its frame counter jumps. The
# run's Timing line and the dataset's sidecar count those jumps from the server's own reports;
# the program's predicted refreshes alone would have said nothing was missed.
set -euo pipefail

source "$(dirname "$0")/lib/common.sh"
command -v taskset >/dev/null || { echo "SKIP: taskset is not installed"; exit 0; }
start_xvfb
# The last processor this script may use; the program itself is not pinned.
cpu="$(taskset -pc $$ | sed 's/.*: //; s/.*[,-]//')"
taskset -pc "$cpu" "$xvfb_pid" >/dev/null
renice -n 19 -p "$xvfb_pid" >/dev/null
prepare_program_folder
export DUALTASK_DISPLAY=present
"$store_tool" set "$store" DURATION DUAL_TASK 6

busy=()
stop_busy() { [ "${#busy[@]}" = 0 ] || kill "${busy[@]}" 2>/dev/null || true; }
trap 'stop_busy; e2e_cleanup' EXIT
start_program program
start_run
wait_for_window "Dual task"
for _ in 1 2; do
  taskset -c "$cpu" bash -c 'while :; do :; done' &
  busy+=("$!")
done
wait_for_end
stop_busy
[ "$status" = 0 ] || fail "program exited with status $status"

log="$DUALTASK_HOME/07/Logs/07DualTaskLog.txt"
line="$(grep -a '^Timing: present' "$log" || true)"
[ -n "$line" ] || fail "no Timing line of the present back end in the log"
jumps="$(sed -n 's/.*its counter jumped \([0-9]*\) times (\([0-9]*\) refreshes it skipped.*/\1 \2/p' <<<"$line")"
read -r count refreshes <<<"$jumps"
[ -n "${count:-}" ] || fail "the Timing line does not count the server's jumps: $line"
[ "$count" -gt 0 ] && [ "$refreshes" -ge "$count" ] ||
  fail "a starved server's counter jumps were not counted: $line"
echo "starved server: $line"

beh="$(find "$DUALTASK_HOME/bids" -name '*_task-dualtask_run-*_beh.json')"
[ -n "$beh" ] || fail "no trial sidecar in the dataset"
python3 - "$beh" "$count" <<'PY' || fail "the sidecar's ServerVblanks differ from the log: $(grep -A8 ServerVblanks "$beh")"
import json, sys
v = json.load(open(sys.argv[1]))["ServerVblanks"]
assert v["CounterJumps"] == int(sys.argv[2]), v
PY

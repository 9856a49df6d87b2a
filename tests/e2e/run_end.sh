#!/usr/bin/env bash
# How a scripted start ends when things go wrong, with the real program under Xvfb: a second
# program on the same store, a run killed part-way and recovered, a store value of the wrong form,
# the store held locked by another process at the run's end, and a user folder whose disk fills up.
set -euo pipefail

dualtask="$1"
store_tool="$2"
build_dir="$(dirname "$dualtask")"
recover="$build_dir/dualtask-recover"

source "$(dirname "$0")/lib/common.sh"
start_xvfb
prepare_program_folder
events="$DUALTASK_HOME/07/Events/07T3EventsDL.txt"
log="$DUALTASK_HOME/07/Logs/07DualTaskLog.txt"

running() { "$store_tool" get "$store" RUNNING DUAL_TASK; }

# 1. A second program on the same store refuses at once and writes nothing.
"$store_tool" set "$store" DURATION DUAL_TASK 30
start_program first
wait_for_window "Instruction"
"$store_tool" set "$store" RESULTS DUAL_TASK_SCORE 77
status=0
timeout 20 "$dualtask" t 3 "$store" >"$work/second.log" 2>&1 || status=$?
[ "$status" = 4 ] || fail "second program: status $status, expected 4"
grep -q "Another dual task program is running" "$work/second.log" || fail "second program said nothing"
[ "$("$store_tool" get "$store" RESULTS DUAL_TASK_SCORE)" = 77 ] || fail "second program wrote the score"
[ "$(running)" = 1 ] || fail "second program touched RUNNING/DUAL_TASK"
echo "second program refused with status 4"

# 2. The first one is killed at a random moment of its run; the journal gives the run back.
start_run
wait_for_window "Dual task"
sleep "$(python3 -c 'import random; print(round(random.uniform(2.0, 6.0), 2))')"
killed_at=$(date +%H:%M:%S.%N)
kill -9 "$program_pid"
wait "$program_pid" 2>/dev/null || true
program_pid=""
[ ! -e "$events" ] || fail "an event file exists before the recovery"
ls "$DUALTASK_HOME"/07/Journal/*.journal >/dev/null 2>&1 || fail "no journal after the kill"

# The next start names the unfinished run; the store lock of the killed program is gone.
start_program notice
wait_for_window "Instruction"
grep -q "unfinished run.*dualtask-recover" "$work/notice.log" || fail "the next start did not notice the unfinished run"
kill -9 "$program_pid"; wait "$program_pid" 2>/dev/null || true; program_pid=""

"$recover" >"$work/recover.log" 2>&1 || fail "dualtask-recover failed"
grep -q "recovered user \"07\"" "$work/recover.log" || fail "dualtask-recover did not say what it recovered"
[ -s "$events" ] || fail "no event file after the recovery"
grep -q "Recovered by dualtask-recover" "$log" || fail "the saved log does not say the run was recovered"
# Every event up to one second before the kill is there: the last one is that recent at least.
python3 - "$events" "$killed_at" <<'PY' || fail "events of the last second before the kill are missing"
import sys
lines = [l.split("\t") for l in open(sys.argv[1], newline="").read().split("\r\n")]
events = [l for l in lines if len(l) >= 4 and l[0].isdigit()]
start = next(l for l in events if l[2] == "S")
def seconds(clock):
    h, m, s = clock.split(":")
    return int(h) * 3600 + int(m) * 60 + float(s)
killed = seconds(sys.argv[2][:15])
run_time_at_kill = killed - seconds(start[3])
last = float(events[-1][1])
print(f"killed {run_time_at_kill:.3f} s into the run; last recovered event at {last:.3f} s")
sys.exit(0 if last >= run_time_at_kill - 1.0 else 1)
PY
# The killed run's store: its handshake ends with the recovered run's scores.
[ "$(running)" = 0 ] || fail "RUNNING/DUAL_TASK still set after the recovery"
grep -q "the recovered run's scores written" "$work/recover.log" ||
  fail "dualtask-recover did not write the recovered run's scores"
"$recover" >"$work/recover2.log" 2>&1 || fail "second dualtask-recover failed"
grep -q "No unfinished runs" "$work/recover2.log" || fail "second dualtask-recover did something"
rm -rf "$DUALTASK_HOME/07"

# 2b. The store locked by another process when the program starts, for longer than one attempt
# waits: the start fails (status 2), but only after RUNNING/DUAL_TASK, retried, has fallen.
"$store_tool" set "$store" RUNNING DUAL_TASK 1
python3 - "$DUALTASK_REGISTRY" "$work/locked_at_start" <<'PY' &
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=30)
db.execute("BEGIN EXCLUSIVE")
open(sys.argv[2], "w").close()
time.sleep(14)
db.execute("COMMIT")
PY
helper_pid=$!
for _ in $(seq 1 100); do [ -e "$work/locked_at_start" ] && break; sleep 0.1; done
start_program locked_at_start
wait_for_end
wait "$helper_pid" || true; helper_pid=""
[ "$status" = 2 ] || fail "store locked at the start: status $status, expected 2"
[ "$(running)" = 0 ] || fail "store locked at the start: RUNNING/DUAL_TASK still set"
echo "store locked at the start: status 2, RUNNING/DUAL_TASK 0"

# 3. A store value of the wrong form: its box, then RUNNING/DUAL_TASK 0 and status 2.
"$store_tool" set "$store" DURATION DUAL_TASK 6
"$store_tool" set --type sz "$store" DUAL_TASK LAMBDA abc
start_program wrong_form
start_run
for _ in $(seq 1 100); do [ -n "$(window_shown "Dual task")" ] && break; sleep 0.1; done
sleep 1
for _ in $(seq 1 100); do
  kill -0 "$program_pid" 2>/dev/null || break
  xdotool key Return 2>/dev/null || true
  sleep 0.3
done
wait_for_end
[ "$status" = 2 ] || fail "wrong-form value: status $status, expected 2"
[ "$(running)" = 0 ] || fail "wrong-form value: RUNNING/DUAL_TASK still set"
echo "wrong-form value ended with status 2"
"$store_tool" set "$store" DUAL_TASK LAMBDA 2.5

# 4. The store held locked by another process across the run's end: the files and the log are
# written meanwhile, RUNNING/DUAL_TASK falls once the store frees, after the scores.
"$store_tool" set "$store" DURATION DUAL_TASK 10
start_program locked
start_run
wait_for_window "Dual task"
python3 - "$DUALTASK_REGISTRY" "$work/locked" <<'PY' &
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=30)
db.execute("BEGIN EXCLUSIVE")
open(sys.argv[2], "w").close()
time.sleep(35)
db.execute("COMMIT")
PY
helper_pid=$!
for _ in $(seq 1 100); do [ -e "$work/locked" ] && break; sleep 0.1; done
[ -e "$work/locked" ] || fail "the store could not be locked"
[ ! -s "$log" ] || fail "the run ended before the store was locked"
for _ in $(seq 1 400); do [ -s "$log" ] && break; sleep 0.1; done
[ -s "$log" ] || fail "the log was not written while the store was locked"
[ -s "$events" ] || fail "the event file was not written while the store was locked"
kill -0 "$helper_pid" 2>/dev/null || fail "the lock ended before the files could be checked"
wait_for_end
wait "$helper_pid" || true; helper_pid=""
[ "$(running)" = 0 ] || fail "locked store: RUNNING/DUAL_TASK still set"
[ "$("$store_tool" get "$store" RESULTS DUAL_TASK_NOMINAL_SCORE)" != 0 ] || fail "locked store: no scores"
grep -q "did not take the scores" "$log" || fail "locked store: the log does not say so"
echo "locked store: status $status, files and log written during the lock"
rm -rf "$DUALTASK_HOME/07"

# 5. The disk under the user folder (a small file system of its own) fills up during the run: the
# files cannot all be written, the status is 3, and the journal, whose room was taken at the run's
# start, keeps the whole run; once there is room again, dualtask-recover writes it.
mkdir -p "$DUALTASK_HOME/07"
if mount -t tmpfs -o size=24m tmpfs "$DUALTASK_HOME/07" 2>/dev/null; then
  mounted="$DUALTASK_HOME/07"
  "$store_tool" set "$store" DURATION DUAL_TASK 6
  start_program full
  start_run
  wait_for_window "Dual task"
  sleep 2
  dd if=/dev/zero of="$mounted/filler" bs=64k 2>/dev/null || true
  wait_for_end
  [ "$status" = 3 ] || fail "full disk: status $status, expected 3"
  [ "$(running)" = 0 ] || fail "full disk: RUNNING/DUAL_TASK still set"
  grep -q "No space left on device" "$work/full.log" || fail "full disk: the reason was not given"
  ls "$mounted"/Journal/*.journal >/dev/null 2>&1 || fail "full disk: the journal is gone"
  rm "$mounted/filler"
  "$recover" >"$work/recover3.log" 2>&1 || fail "dualtask-recover after the full disk failed"
  grep -q $'\tF\t' "$events" || fail "full disk: the recovered run lacks its end"
  echo "full disk: status 3, the whole run recovered afterwards"
else
  echo "full disk: skipped (no permission to mount a small file system)"
fi
echo "run end: passed"

#!/usr/bin/env bash
# A scripted start asked to end by a signal, with the real program under Xvfb: SIGTERM in the
# real run stops it at the next trial start, writes every file and the log (which says so), lowers
# RUNNING/DUAL_TASK and ends with status 3; SIGTERM at the instruction screen ends the start with
# status 2 and writes nothing; two signals that come together are one request.
set -euo pipefail

source "$(dirname "$0")/lib/common.sh" "$@"
start_session_setup 60
log="$DUALTASK_HOME/07/Logs/07DualTaskLog.txt"

running() { "$store_tool" get "$store" RUNNING DUAL_TASK; }

# 1. SIGTERM two seconds into a one-minute run.
start_program term_in_run
start_run
wait_for_window "Dual task"
sleep 2
kill -TERM "$program_pid"
wait_for_end
[ "$status" = 3 ] || fail "SIGTERM in the run: status $status, expected 3"
[ "$(running)" = 0 ] || fail "SIGTERM in the run: RUNNING/DUAL_TASK still set"
for f in 07/Events/07T3EventsDL.txt 07/07T3TrackDL.txt 07/07T3MemDL.txt \
         07/Logs/07T3MemCheckDL.txt 07/Logs/07DualTaskLog.txt; do
  [ -s "$DUALTASK_HOME/$f" ] || fail "SIGTERM in the run: missing result file $f"
done
grep -q $'\tF\t' "$DUALTASK_HOME/07/Events/07T3EventsDL.txt" || fail "SIGTERM in the run: no run end"
grep -q "^The run was stopped by SIGTERM" "$log" || fail "SIGTERM in the run: the log does not say so"
[ -z "$(find "$DUALTASK_HOME" -name '*.journal' | head -1)" ] || fail "SIGTERM in the run: journal left"
echo "SIGTERM in the run: status 3, files written"
rm -rf "$DUALTASK_HOME/07"

# 2. SIGTERM while the participant reads the instruction: no run, nothing written.
start_program term_before_run
wait_for_window "Instruction"
kill -TERM "$program_pid"
wait_for_end
[ "$status" = 2 ] || fail "SIGTERM before the run: status $status, expected 2"
[ "$(running)" = 0 ] || fail "SIGTERM before the run: RUNNING/DUAL_TASK still set"
[ ! -e "$DUALTASK_HOME/07" ] || fail "SIGTERM before the run: files were written"
echo "SIGTERM before the run: status 2, nothing written"

# 3. Two signals together in the run (GNU timeout's SIGTERM to the program and then to its
# process group, a shell's Ctrl+C to every process of the group): one request, so the run stops at
# the next trial start with every file written. Only a signal after the grace period ends the
# program at once (tests/platform/stop_signals_test.cpp).
start_program two_signals
start_run
wait_for_window "Dual task"
sleep 2
kill -TERM "$program_pid"
kill -INT "$program_pid"
wait_for_end
[ "$status" = 3 ] || fail "two signals: status $status, expected 3"
[ "$(running)" = 0 ] || fail "two signals: RUNNING/DUAL_TASK still set"
grep -q $'\tF\t' "$DUALTASK_HOME/07/Events/07T3EventsDL.txt" || fail "two signals: no run end"
grep -q "second stop signal ended the program" "$work/two_signals.log" &&
  fail "two signals: the second one ended the program at once"
[ -z "$(find "$DUALTASK_HOME" -name '*.journal' | head -1)" ] || fail "two signals: journal left"
echo "two signals together: one request, status 3, files written"
echo "stop signal: passed"

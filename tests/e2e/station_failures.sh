#!/usr/bin/env bash
# What a station does to a scripted start, with the real program under Xvfb: GNU timeout's stop
# (a SIGTERM to the program and another to its process group) ends the run with its files written;
# the X server going away mid-run does the same; a new account's first two starts on one store
# take its lock like any later ones (one refuses with status 4).
set -euo pipefail

source "$(dirname "$0")/lib/common.sh" "$@"
start_session_setup 60
running() { "$store_tool" get "$store" RUNNING DUAL_TASK; }
# results_written WHAT: every result file of the stopped run is there, with its end.
results_written() {
  local f
  for f in 07/Events/07T3EventsDL.txt 07/07T3TrackDL.txt 07/07T3MemDL.txt \
           07/Logs/07T3MemCheckDL.txt 07/Logs/07DualTaskLog.txt; do
    [ -s "$DUALTASK_HOME/$f" ] || fail "$1: missing result file $f"
  done
  grep -q $'\tF\t' "$DUALTASK_HOME/07/Events/07T3EventsDL.txt" || fail "$1: no run end"
  [ -z "$(find "$DUALTASK_HOME" -name '*.journal' | head -1)" ] || fail "$1: journal left"
}

# 1. timeout -s TERM 12: the real run is under way when it fires.
timeout --preserve-status -s TERM 12 "$dualtask" t 3 "$store" >"$work/timeout.log" 2>&1 &
program_pid=$!
start_run
wait_for_end
[ "$status" = 3 ] || fail "timeout: status $status, expected 3"
[ "$(running)" = 0 ] || fail "timeout: RUNNING/DUAL_TASK still set"
results_written timeout
grep -q "^The run was stopped by SIGTERM" "$DUALTASK_HOME/07/Logs/07DualTaskLog.txt" ||
  fail "timeout: the log does not say that the run was stopped"
echo "timeout: status 3, files written, RUNNING/DUAL_TASK 0"
rm -rf "$DUALTASK_HOME/07"

# 2. The X server ends two seconds into the run.
start_program display_lost
start_run
wait_for_window "Dual task"
sleep 2
kill "$xvfb_pid"
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=""
for _ in $(seq 1 300); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
status=0
wait "$program_pid" || status=$?
program_pid=""
[ "$status" = 3 ] || fail "display lost: status $status, expected 3"
[ "$(running)" = 0 ] || fail "display lost: RUNNING/DUAL_TASK still set"
results_written "display lost"
grep -q "stopped by the loss of the display" "$DUALTASK_HOME/07/Logs/07DualTaskLog.txt" ||
  fail "display lost: the log does not say why the run stopped"
echo "display lost: status 3, files written, RUNNING/DUAL_TASK 0"

# 3. A fresh account (no ~/.config/dualtask yet): two programs started together on its default
# store, each with a program folder of its own, so that only the store's lock can stop one.
start_xvfb
export HOME="$work/fresh"
unset DUALTASK_REGISTRY XDG_CONFIG_HOME
mkdir -p "$HOME" "$work/first" "$work/second"
DUALTASK_HOME="$work/first" "$dualtask" t 3 >"$work/first.log" 2>&1 &
first=$!
DUALTASK_HOME="$work/second" "$dualtask" t 3 >"$work/second.log" 2>&1 &
second=$!
refused=""
for _ in $(seq 1 100); do
  if ! kill -0 "$first" 2>/dev/null; then refused=first; break; fi
  if ! kill -0 "$second" 2>/dev/null; then refused=second; break; fi
  sleep 0.1
done
[ -n "$refused" ] || { kill -9 "$first" "$second"; fail "fresh account: both programs started"; }
if [ "$refused" = first ]; then program_pid=$second; refusing=$first; else program_pid=$first; refusing=$second; fi
status=0
wait "$refusing" || status=$?
[ "$status" = 4 ] || fail "fresh account: the second program ended with status $status, expected 4"
grep -q "cannot lock" "$work/$refused.log" && fail "fresh account: $(cat "$work/$refused.log")"
kill -TERM "$program_pid"
wait "$program_pid" || true
program_pid=""
echo "fresh account: the second program refused with status 4"
echo "station failures: passed"

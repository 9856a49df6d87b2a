#!/usr/bin/env bash
# Markers from the real program under Xvfb to a serial trigger box (a pseudo-terminal stands in for
# it): a scripted run with answers sends its run start, probes, answers and run end, the box gets
# exactly the bytes the run's event file lists, in its order, and the log says where they went.
set -euo pipefail

source "$(dirname "$0")/lib/common.sh" "$@"
start_session_setup 4

start_marker_box

start_program program
start_run
wait_for_window "Dual task"
for _ in 1 2 3 4 5 6; do
  sleep 0.4
  xdotool key Down
done
wait_for_end
[ "$status" = 0 ] || fail "program exited with status $status"
sleep 0.3

log="$DUALTASK_HOME/07/Logs/07DualTaskLog.txt"
grep -q "^Markers (serial $(cat "$work/box_name") at 115200 baud): [0-9]* sent, 0 not sent" "$log" ||
  fail "the log has no marker summary naming the box"
events="$(find "$DUALTASK_HOME/bids" -name '*_task-dualtask_run-*_events.tsv')"
[ -n "$events" ] && [ "$(echo "$events" | wc -l)" = 1 ] || fail "not one event file: $events"
# The run's event table holds the task's rows too; the markers' rows are those with "sent".
expected="$(awk -F'\t' 'NR > 1 && $5 != "n/a" { print $3 }' "$events" | tr '\n' ' ')"
received="$(od -An -v -tu1 "$work/received.bin" | tr -s ' \n' '  ' | sed 's/^ //')"
echo "event file values: $expected"
echo "bytes received:    $received"
[ "$received" = "$expected" ] || fail "the box got other bytes than the event file lists"
awk -F'\t' 'NR > 1 && $5 != "n/a" { print $4 }' "$events" | grep -q '^answer_' || fail "no answer marker"
[ "$(awk -F'\t' 'NR > 1 && $5 != "n/a" { print $4; exit }' "$events")" = run_start ] ||
  fail "the first marker is no run start"
echo "PASS: $(echo "$expected" | wc -w) markers, as the event file lists them"

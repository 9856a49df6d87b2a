#!/usr/bin/env bash
# Key answers are timed by the X server's stamps, not by when the program got round to them: while
# every key's handling takes 50 ms (a test hook standing in for a busy main thread), ten keys typed
# in one burst are recorded within a fraction of the 450 ms their handling takes, and the log says
# where the times came from.
set -euo pipefail

source "$(dirname "$0")/lib/common.sh" "$@"
start_session_setup 4
export DUALTASK_TEST_KEY_HANDLER_MS=50

start_program program
start_run
wait_for_window "Dual task"
sleep 0.5
# Ten keys at once: the X server stamps them within milliseconds. The handler needs 50 ms for each.
xdotool key --delay 0 n n n n n n n n n n
wait_for_end
[ "$status" = 0 ] || fail "program exited with status $status"

events="$DUALTASK_HOME/07/Events/07T3EventsDL.txt"
log="$DUALTASK_HOME/07/Logs/07DualTaskLog.txt"
grep -q "^keyboard: X server time stamps (monotonic clock milliseconds" "$log" ||
  fail "the log does not say that the keys' X server stamps follow the monotonic clock"

# The recorded times of the ten keys, and the gaps between them in milliseconds.
awk -F'\t' '$3 == "K" && $4 == "n" { print $2 }' "$events" >"$work/key_times.txt"
[ "$(wc -l <"$work/key_times.txt")" = 10 ] || fail "expected 10 key events, got: $(cat "$work/key_times.txt")"
gaps=$(awk 'NR > 1 { printf "%.1f\n", ($1 - last) * 1000 } { last = $1 }' "$work/key_times.txt")
echo "gaps between recorded key times (ms):" $gaps
span=$(awk 'NR == 1 { first = $1 } { last = $1 } END { printf "%.1f", (last - first) * 1000 }' \
  "$work/key_times.txt")
echo "first to last key: $span ms (handled one after another, they take at least 450 ms)"
# A machine busy enough to hold the X server up in the middle of the burst could stretch it, but
# not to the handling's 450 ms.
awk -v s="$span" 'BEGIN { exit !(s < 250) }' || fail "key times follow the handling ($span ms)"
# Keys the server stamped in the same millisecond may differ by the microseconds between the two
# clock readings each conversion takes, either way; more than the millisecond is out of order.
awk 'NR > 1 && $1 < last - 0.001 { bad = 1 } { last = $1 } END { exit bad }' "$work/key_times.txt" ||
  fail "recorded key times go backwards"
echo "key stamps: passed"

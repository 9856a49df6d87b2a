#!/usr/bin/env bash
# Key answers are timed by the X server's stamps, not by when the program got round to them: while
# every key's handling takes 50 ms (a test hook standing in for a busy main thread), keys typed 20
# ms apart are recorded about 20 ms apart in the event file, and the log says where the times
# came from.
set -euo pipefail

dualtask="$1"
store_tool="$2"
build_dir="$(dirname "$dualtask")"

source "$(dirname "$0")/lib/common.sh"
start_xvfb
prepare_program_folder
"$store_tool" set "$store" DURATION DUAL_TASK 4
export DUALTASK_TEST_KEY_HANDLER_MS=50

start_program program
start_run
wait_for_window "Dual task"
sleep 0.5
# Ten keys; xdotool spaces them 20 ms apart. The handler needs 50 ms for each.
xdotool key --delay 20 n n n n n n n n n n
wait_for_end
[ "$status" = 0 ] || fail "program exited with status $status"

events="$DUALTASK_HOME/07/Events/07T3EventsDL.txt"
log="$DUALTASK_HOME/07/Logs/07DualTaskLog.txt"
grep -q "^keyboard: X server time stamps" "$log" || fail "the log does not name the keys' time source"

# The recorded times of the ten keys, and the gaps between them in milliseconds.
awk -F'\t' '$3 == "K" && $4 == "n" { print $2 }' "$events" >"$work/key_times.txt"
[ "$(wc -l <"$work/key_times.txt")" = 10 ] || fail "expected 10 key events, got: $(cat "$work/key_times.txt")"
gaps=$(awk 'NR > 1 { printf "%.1f\n", ($1 - last) * 1000 } { last = $1 }' "$work/key_times.txt")
echo "gaps between recorded key times (ms):" $gaps
# Handled times would lie at least 50 ms apart. The stamps follow xdotool's spacing; a machine busy
# enough to delay xdotool itself can stretch a gap or two, but not the middle one.
median=$(echo "$gaps" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
echo "median gap: $median ms"
awk -v m="$median" 'BEGIN { exit !(m < 40) }' || fail "key times follow the handling (median gap $median ms)"
awk 'NR > 1 && $1 < last { bad = 1 } { last = $1 } END { exit bad }' "$work/key_times.txt" ||
  fail "recorded key times go backwards"
echo "key stamps: passed"

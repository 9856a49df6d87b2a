#!/usr/bin/env bash
# An operator start as a native Wayland client under weston's X11 back end inside Xvfb: the
# participant's surface lies black and full screen under the operator's dialog from the start (its
# feedback paces the refresh events), yet a click beside the dialog leaves the dialog in front, and
# the dialog's Ok, the instruction's and the task information's lead to a run that ends with the
# session report. weston's pointer follows xdotool's relative moves only, from its top-left corner.
set -euo pipefail

source "$(dirname "$0")/lib/common.sh"
source "$(dirname "$0")/lib/weston.sh"
store=QAV  # the operator start's store
start_weston_session 3
"$dualtask" >"$work/program.log" 2>&1 &
program_pid=$!
wait_for_back_end program
sleep 1.5

# The dialog stands in the middle of weston's output, grey on the black surface.
dialog_shown() {
  import -window root "$work/$1.png"
  convert "$work/$1.png" -crop 800x300+120+320 -colorspace Gray -format "%[fx:mean>0.5]" info:
}
[ "$(dialog_shown dialog)" = 1 ] || fail "the operator dialog is not shown"
xdotool mousemove_relative -- -2000 -2000
sleep 0.3
xdotool mousemove_relative 200 100
sleep 0.3
xdotool click 1
sleep 0.5
[ "$(dialog_shown beside)" = 1 ] || fail "a click beside the operator dialog put the black surface over it"

# Its Ok at the bottom right, then the instruction's and the task information's Ok by key.
xdotool mousemove_relative 789 584
sleep 0.3
xdotool click 1
sleep 1.5
xdotool key Return
sleep 1.5
xdotool key Return
for _ in $(seq 1 300); do
  grep -q "^Session report saved" "$work/program.log" && break
  kill -0 "$program_pid" 2>/dev/null || fail "the program ended before the run's end"
  sleep 0.05
done
grep -q "^Session report saved" "$work/program.log" || fail "the run never ended"
grep -q "presented through the Wayland compositor" "$work/program.log" ||
  fail "the run was not presented through the compositor"
echo "wayland operator start: passed"

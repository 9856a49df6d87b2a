#!/usr/bin/env bash
# The whole program on an X server with two screens: with DUALTASK_SCREEN=1 the instruction screen,
# the task information screen and the experiment window appear on the second screen and none of
# them on the first; an unknown name stops the start with the list of screens.
set -euo pipefail

dualtask="$1"
store_tool="$2"
build_dir="$(dirname "$dualtask")"

source "$(dirname "$0")/lib/common.sh"
start_xvfb -screen 0 1024x768x24 -screen 1 800x600x24
prepare_program_folder
"$store_tool" set "$store" DURATION DUAL_TASK 30

DUALTASK_SCREEN=1 "$dualtask" t 3 "$store" >"$work/program.log" 2>&1 &
program_pid=$!

# Waits until a visible window of that name is on the second screen; it must not be on the first.
wait_on_second_screen() {
  local name="$1"
  for _ in $(seq 1 200); do
    if xdotool search --screen 1 --onlyvisible --name "^$name\$" >/dev/null 2>&1; then
      if xdotool search --screen 0 --onlyvisible --name "^$name\$" >/dev/null 2>&1; then
        fail "'$name' is on the first screen"
      fi
      return 0
    fi
    kill -0 "$program_pid" 2>/dev/null || fail "program ended while waiting for '$name'"
    sleep 0.1
  done
  fail "'$name' did not appear on the second screen"
}

wait_on_second_screen "Instruction"
sleep 0.5
xdotool key Return
wait_on_second_screen "Task information"
sleep 0.5
xdotool key Return
wait_on_second_screen "Dual task"
grep -q "Participant screen: .*800x600.* (DUALTASK_SCREEN=1)" "$work/program.log" ||
  fail "the chosen screen is not logged"
grep -q "clock model at 60 Hz.*(800x600)" "$work/program.log" ||
  fail "the display back end does not name the participant's screen"
kill "$program_pid"
wait "$program_pid" 2>/dev/null || true
program_pid=""

# An unknown screen: the start stops and names the screens there are.
DUALTASK_SCREEN=HDMI-9 "$dualtask" t 3 "$store" >"$work/program.log" 2>&1 &
program_pid=$!
for _ in $(seq 1 100); do
  grep -q "names no screen" "$work/program.log" 2>/dev/null && break
  sleep 0.1
done
grep -q "DUALTASK_SCREEN=HDMI-9 names no screen" "$work/program.log" || fail "no message for HDMI-9"
grep -q "^1: .*800x600" "$work/program.log" || fail "the message does not list the second screen"
# The message also stands in an error box; answering it ends the program with a failure status.
for _ in $(seq 1 100); do
  box=$(xdotool search --onlyvisible --name "^Dual task\$" 2>/dev/null | head -1 || true)
  [ -n "$box" ] && break
  sleep 0.1
done
[ -n "$box" ] || fail "no error box"
sleep 0.3
xdotool key Return
status=0
for _ in $(seq 1 100); do
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
wait "$program_pid" || status=$?
program_pid=""
[ "$status" -ne 0 ] || fail "the start went on with an unknown screen"
echo "participant screen: passed"

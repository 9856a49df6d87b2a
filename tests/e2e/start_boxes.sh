#!/usr/bin/env bash
# Error boxes of a scripted start, with the real program under Xvfb. The ones the session survives
# by design (a response-box port that does not exist, a missing error sound) are shown once and
# the run goes on to its end with status 0; the ones that leave nothing to do (a user id too long
# for the result files, a store value of the wrong form) end the start with
# status 2. No case leaves a run journal behind.
set -euo pipefail

source "$(dirname "$0")/lib/common.sh" "$@"
start_session_setup 2

running() { "$store_tool" get "$store" RUNNING DUAL_TASK; }

# Confirms every error box while the program runs and notes each box's window once in
# $work/boxes. Both the error boxes and the experiment window are called "Dual task"; only the
# experiment window fills the 1024-pixel screen.
start_box_confirmer() {
  : >"$work/boxes"
  (
    while kill -0 "$program_pid" 2>/dev/null; do
      for id in $(xdotool search --onlyvisible --name '^Dual task( error)?$' 2>/dev/null); do
        width=$(xdotool getwindowgeometry --shell "$id" 2>/dev/null | sed -n 's/^WIDTH=//p')
        [ -n "$width" ] && [ "$width" -lt 1024 ] || continue
        grep -qx "$id" "$work/boxes" || echo "$id" >>"$work/boxes"
        xdotool windowfocus "$id" key Return 2>/dev/null || true
      done
      sleep 0.1
    done
  ) &
  helper_pid=$!
}

# The confirmer alone answers the boxes (the shared wait_for_end would race it for them).
end_of_program() {
  for _ in $(seq 1 1200); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$program_pid" 2>/dev/null && fail "program did not end by itself"
  status=0
  wait "$program_pid" || status=$?
  program_pid=""
  wait "$helper_pid" 2>/dev/null || true
  helper_pid=""
  boxes=$(wc -l <"$work/boxes")
}

no_journal_left() {
  local left
  left=$(find "$DUALTASK_HOME" -name '*.journal' | head -1)
  [ -z "$left" ] || fail "$1: a run journal was left behind: $left"
}

results_written() {
  local f
  for f in 07/Events/07T3EventsDL.txt 07/07T3TrackDL.txt 07/07T3MemDL.txt \
           07/Logs/07T3MemCheckDL.txt 07/Logs/07DualTaskLog.txt; do
    [ -s "$DUALTASK_HOME/$f" ] || fail "$1: missing result file $f"
  done
}

# Boxes the session survives: each is shown once, named on standard error, and the run goes on.
survived() {
  local name="$1" names_what="$2"
  start_program "$name"
  start_box_confirmer
  start_run
  end_of_program
  [ "$status" = 0 ] || fail "$name: status $status, expected 0"
  [ "$boxes" = 1 ] || fail "$name: $boxes error boxes, expected 1"
  [ "$(grep -c "^dualtask: Dual task: .*$names_what" "$work/$name.log")" = 1 ] ||
    fail "$name: the box did not name $names_what once on standard error"
  grep -q "could not start" "$work/$name.log" && fail "$name: the program said it could not start"
  [ "$(running)" = 0 ] || fail "$name: RUNNING/DUAL_TASK still set"
  results_written "$name"
  no_journal_left "$name"
  echo "$name: one box, the run went on, status 0"
  rm -rf "$DUALTASK_HOME/07"
}

"$store_tool" set "$store" DUAL_TASK SERIAL_PORT_ID /dev/ttyDualTaskE2E
survived missing_port /dev/ttyDualTaskE2E
"$store_tool" set "$store" DUAL_TASK SERIAL_PORT_ID ""

mv "$DUALTASK_HOME/DualTaskError.wav" "$work/DualTaskError.wav"
survived missing_sound DualTaskError.wav
mv "$work/DualTaskError.wav" "$DUALTASK_HOME/DualTaskError.wav"

# Failures that leave nothing to do: the box naming the cause, then RUNNING/DUAL_TASK 0, status 2
# and no run. `at` says how far the participant gets: nowhere (the start refuses before the
# handshake), or to the run's start.
refused() {
  local name="$1" at="$2" names_what="$3"
  start_program "$name"
  start_box_confirmer
  [ "$at" = run ] && start_run
  end_of_program
  [ "$status" = 2 ] || fail "$name: status $status, expected 2"
  [ "$boxes" = 1 ] || fail "$name: $boxes error boxes, expected 1"
  grep -q "^dualtask: Dual task.*$names_what" "$work/$name.log" ||
    fail "$name: the box did not say '$names_what'"
  [ "$(running)" = 0 ] || fail "$name: RUNNING/DUAL_TASK still set"
  no_journal_left "$name"
  [ -z "$(find "$DUALTASK_HOME" -name '*.txt' | head -1)" ] || fail "$name: result files were written"
  echo "$name: refused with status 2"
}

# Each row: name, how far the participant gets, what the box says, the store value that is
# wrong and the one put back.
long_id=$(printf 'u%.0s' $(seq 1 300))
refusals=(
  "long_user_id|start|too long|SESSION USER_ID $long_id|SESSION USER_ID 7"
  "duration_with_unit|start|DURATION/DUAL_TASK is \"30s\"|--type sz $store DURATION DUAL_TASK 30s|DURATION DUAL_TASK 2"
  "lambda_out_of_range|run|DUAL_TASK/LAMBDA is 1e+300|DUAL_TASK LAMBDA 1e300|DUAL_TASK LAMBDA 2.5"
  "wrong_form_value|run|Invalid data type for 'GAIN'|--type sz $store DUAL_TASK GAIN abc|DUAL_TASK GAIN 1"
)
for refusal in "${refusals[@]}"; do
  IFS='|' read -r name at says wrong good <<<"$refusal"
  read -r -a wrong <<<"$wrong"
  read -r -a good <<<"$good"
  if [ "${wrong[0]}" = --type ]; then
    "$store_tool" set "${wrong[@]}"
  else
    "$store_tool" set "$store" "${wrong[@]}"
  fi
  refused "$name" "$at" "$says"
  "$store_tool" set "$store" "${good[@]}"
done

# A participant's folder on a file system of its own (where this account may mount one): read-only,
# or too small for the run's journal. The run would be lost, so it is not played.
mkdir -p "$DUALTASK_HOME/07"
if mount -t tmpfs -o size=4m tmpfs "$DUALTASK_HOME/07" 2>/dev/null; then
  mounted="$DUALTASK_HOME/07"
  refused no_room_for_journal start "no room for the run's journal"
  umount "$mounted"
  mount -t tmpfs -o ro,size=4m tmpfs "$DUALTASK_HOME/07"
  refused read_only_user_folder start "07/Events/07T3EventsDL.txt\" cannot be written: the folder .* does not take new files"
  umount "$mounted"; mounted=""
else
  echo "participant's folder on its own file system: skipped (no permission to mount one)"
fi
echo "start boxes: passed"

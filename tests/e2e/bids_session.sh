#!/usr/bin/env bash
# Two scripted starts of the real program under Xvfb, then the behavioural dataset below the
# program folder: it passes the official validator with 0 errors, the second run took the next
# run index instead of replacing the first, and the trial table has a row for every row of the
# lab's memory search file. Exits 77 (skipped) when the validator could not be installed.
set -euo pipefail

dualtask="$1"
store_tool="$2"
build_dir="$(dirname "$dualtask")"
root="$(cd "$(dirname "$0")/../.." && pwd)"
validator_folder="$build_dir/bids-validator"
if [ ! -x "$validator_folder/node_modules/.bin/bids-validator" ]; then
  echo "SKIP: the BIDS validator is not installed in $validator_folder (see the bids_validator_install test)"
  exit 77
fi

work="$(mktemp -d)"
xvfb_pid=""
program_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/program.log" ] && sed 's/^/  program: /' "$work/program.log" >&2
  exit 1
}

for n in $(seq 141 190); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY="$display"
for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || fail "Xvfb did not start"

export DUALTASK_REGISTRY="$work/registry.sqlite"
export DUALTASK_HOME="$work/home"
export DUALTASK_DISPLAY="clock:60"
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw"
mkdir -p "$DUALTASK_HOME"
for f in DualTaskInstruction.bmp DualTaskInstructionDeadline.bmp DualTaskError.wav; do
  cp "$build_dir/$f" "$DUALTASK_HOME/" || fail "missing $f next to the program"
done
store="E2E"
"$store_tool" set "$store" DURATION EXERCISE_TASK 0
"$store_tool" set "$store" DURATION DUAL_TASK 6
"$store_tool" set "$store" SESSION USER_ID 7
"$store_tool" set "$store" SESSION SESSION_ID 2
"$store_tool" set "$store" DUAL_TASK REMEMBER_MOVEMENTS 1
"$store_tool" set "$store" WINDOW SHOW_MAXIMIZED 1

wait_for_window() {
  local name="$1"
  for _ in $(seq 1 200); do
    if xdotool search --onlyvisible --name "^$name\$" >/dev/null 2>&1; then return 0; fi
    kill -0 "$program_pid" 2>/dev/null || fail "program ended while waiting for '$name'"
    sleep 0.1
  done
  fail "window '$name' did not appear"
}

# One scripted start, driven as an operator and a participant would: the instruction screen's
# Ok, the task information screen's Ok, then the pointer and a few answers until the run ends.
session() {
  "$dualtask" t 3 "$store" >"$work/program.log" 2>&1 &
  program_pid=$!
  wait_for_window "Instruction"
  sleep 0.5
  read -r ix iy iw ih < <(xdotool search --onlyvisible --name "^Instruction\$" getwindowgeometry --shell |
    awk -F= '/^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} /^HEIGHT=/{h=$2} END{print x, y, w, h}')
  local picture_h top button_top
  picture_h=$(od -An -t d4 -j 22 -N 4 "$DUALTASK_HOME/DualTaskInstructionDeadline.bmp" | tr -d ' -')
  top=$(( (ih - picture_h - 29 - 20) / 2 )); [ "$top" -lt 0 ] && top=0
  button_top=$(( top + picture_h + 10 )); [ "$button_top" -gt $(( ih - 39 )) ] && button_top=$(( ih - 39 ))
  xdotool mousemove $(( ix + iw / 2 )) $(( iy + button_top + 14 )) click 1
  wait_for_window "Task information"
  sleep 0.5
  xdotool mousemove 511 $(( (768 - 180) / 2 + 180 + 10 + 12 )) click 1
  wait_for_window "Dual task"
  for i in $(seq 1 8); do
    xdotool mousemove $(( 480 + (i % 3) * 20 )) 400
    sleep 0.3
    xdotool key Down
    sleep 0.3
    xdotool key Left
  done
  for _ in $(seq 1 900); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$program_pid" 2>/dev/null; then fail "program did not end by itself"; fi
  wait "$program_pid" || fail "program exited with status $?"
  program_pid=""
}

session
session

beh="$DUALTASK_HOME/bids/sub-07/ses-2/beh"
for run in 3 4; do
  for f in beh.tsv beh.json recording-tracking_physio.tsv.gz recording-tracking_physio.json \
           recording-cursor_physio.tsv.gz recording-cursor_physio.json; do
    [ -s "$beh/sub-07_ses-2_task-dualtask_run-${run}_$f" ] || fail "missing run $run's $f"
  done
done
[ "$(grep -c . "$DUALTASK_HOME/bids/participants.tsv")" = 2 ] || fail "participants.tsv is not one header and one row"
grep -q '"DisplayBackEnd": "clock"' "$beh/sub-07_ses-2_task-dualtask_run-3_beh.json" ||
  fail "the sidecar does not name the clock model"
grep -q '"LockedToMonitor": false' "$beh/sub-07_ses-2_task-dualtask_run-3_beh.json" ||
  fail "the clock model is not marked as unlocked"

# The lab's memory search file holds both runs, one table each; each run's trial table has as many
# rows as its table.
mem="$(ls "$DUALTASK_HOME"/07/07T3Mem*.txt)"
tables=$(awk '/^Trial\tClock time\tStim/{t++; next} /^\r?$/{if (t) { print n; n=0; t=0 } next} t{n++} END{if (t) print n}' "$mem" | tr '\n' ' ')
rows="$(( $(wc -l <"$beh/sub-07_ses-2_task-dualtask_run-3_beh.tsv") - 1 )) $(( $(wc -l <"$beh/sub-07_ses-2_task-dualtask_run-4_beh.tsv") - 1 )) "
echo "memory search tables: $tables; trial tables: $rows"
[ "$tables" = "$rows" ] || fail "trial tables ($rows) do not match the memory search file ($tables)"

"$root/scripts/validate-bids.sh" "$validator_folder" "$DUALTASK_HOME/bids" || fail "the dataset does not validate"
echo "BIDS dataset of a scripted session: passed"

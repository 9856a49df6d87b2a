#!/usr/bin/env bash
# The whole program in a scripted start, under Xvfb with real X input: the instruction screen and
# the task information screen are confirmed, the mouse moves, a few probes are answered, and the
# program must end by itself with the scores in the store and every result file in place.
set -euo pipefail

dualtask="$1"
store_tool="$2"
build_dir="$(dirname "$dualtask")"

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

# A display of our own.
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY="$display"
for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || fail "Xvfb did not start"

# A fresh store and program folder holding the program's own files.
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
"$store_tool" set "$store" WINDOW SHOW_MAXIMIZED 1

"$dualtask" t 3 "$store" >"$work/program.log" 2>&1 &
program_pid=$!

wait_for_window() {
  local name="$1"
  for _ in $(seq 1 200); do
    if xdotool search --onlyvisible --name "^$name\$" >/dev/null 2>&1; then return 0; fi
    kill -0 "$program_pid" 2>/dev/null || fail "program ended while waiting for '$name'"
    sleep 0.1
  done
  fail "window '$name' did not appear"
}

# The instruction screen: its Ok button sits centred below the picture.
wait_for_window "Instruction"
[ "$("$store_tool" get "$store" RUNNING DUAL_TASK)" = 1 ] || fail "RUNNING/DUAL_TASK not set at start"
sleep 0.5
read -r ix iy iw ih < <(xdotool search --onlyvisible --name "^Instruction\$" getwindowgeometry --shell |
  awk -F= '/^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} /^HEIGHT=/{h=$2} END{print x, y, w, h}')
# The picture's height from its bitmap header (bottom-up bitmaps store it positive).
picture_h=$(od -An -t d4 -j 22 -N 4 "$DUALTASK_HOME/DualTaskInstructionDeadline.bmp" | tr -d ' -')
top=$(( (ih - picture_h - 29 - 20) / 2 )); [ "$top" -lt 0 ] && top=0
button_top=$(( top + picture_h + 10 )); [ "$button_top" -gt $(( ih - 39 )) ] && button_top=$(( ih - 39 ))
xdotool mousemove $(( ix + iw / 2 )) $(( iy + button_top + 14 )) click 1

# The task information screen (full screen): Ok below the centred 601 x 180 text panel.
wait_for_window "Task information"
sleep 0.5
xdotool mousemove 511 $(( (768 - 180) / 2 + 180 + 10 + 12 )) click 1

# The run: move the mouse along the line and answer a few probes.
wait_for_window "Dual task"
for i in $(seq 1 8); do
  xdotool mousemove $(( 480 + (i % 3) * 20 )) 400
  sleep 0.3
  xdotool key Down
  sleep 0.3
  xdotool key Left
done

# The run lasts six seconds of refreshes; a busy machine stretches that, so allow much more.
for _ in $(seq 1 900); do
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$program_pid" 2>/dev/null; then fail "program did not end by itself"; fi
wait "$program_pid" || fail "program exited with status $?"
program_pid=""

[ "$("$store_tool" get "$store" RUNNING DUAL_TASK)" = 0 ] || fail "RUNNING/DUAL_TASK still set"
"$store_tool" get "$store" RESULTS DUAL_TASK_SCORE >/dev/null || fail "no score"
[ "$("$store_tool" get "$store" RESULTS DUAL_TASK_NOMINAL_SCORE)" = 3 ] || fail "nominal score is not 3"

for f in 07/Events/07T3EventsDL.txt 07/07T3TrackDL.txt 07/07T3MemDL.txt \
         07/Logs/07T3MemCheckDL.txt 07/Logs/07DualTaskLog.txt; do
  [ -s "$DUALTASK_HOME/$f" ] || fail "missing result file $f"
done
grep -q $'\tK\t' "$DUALTASK_HOME/07/Events/07T3EventsDL.txt" || fail "no key events recorded"
# The run's one-page report lies beside the log, as a PNG and a PDF.
[ "$(head -c 8 "$DUALTASK_HOME/07/Logs/07T3ReportDL.png" | od -An -c | tr -d ' ')" = '211PNG\r\n032\n' ] ||
  fail "no report picture beside the log"
[ "$(head -c 5 "$DUALTASK_HOME/07/Logs/07T3ReportDL.pdf")" = "%PDF-" ] || fail "no report PDF"
# The report tool draws the same run again from its result files.
"$build_dir/dualtask-report" --no-pdf --out "$work/again.png" "$DUALTASK_HOME/07/07T3TrackDL.txt" \
  >/dev/null 2>&1 || fail "dualtask-report failed on the run's files"
[ -s "$work/again.png" ] || fail "dualtask-report wrote nothing"
grep -q "Dual task session started at" "$DUALTASK_HOME/07/Logs/07DualTaskLog.txt" || fail "log incomplete"

# Every boundary error played the error tone from its start, once.
errors=$(grep -c $'^[0-9]*\t[0-9.]*\tE\t' "$DUALTASK_HOME/07/Events/07T3EventsDL.txt" || true)
tones=$(python3 "$(dirname "$0")/tools/count_tones.py" "$DUALTASK_HOME/DualTaskError.wav" "$work/audio.raw")
echo "boundary errors: $errors, error tones played: $tones"
[ "$errors" = "$tones" ] || fail "$errors boundary errors but $tones error tones"
echo "scripted session: passed"

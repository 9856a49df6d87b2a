#!/usr/bin/env bash
# The whole program in a scripted start, under Xvfb with real X input: the instruction screen and
# the task information screen are confirmed, the mouse moves, a few probes are answered, and the
# program must end by itself with the scores in the store and every result file in place.
set -euo pipefail

dualtask="$1"
store_tool="$2"
build_dir="$(dirname "$dualtask")"

source "$(dirname "$0")/lib/common.sh"
start_xvfb
prepare_program_folder --capture-audio
"$store_tool" set "$store" DURATION DUAL_TASK 6

start_program program
wait_for_window "Instruction"
[ "$("$store_tool" get "$store" RUNNING DUAL_TASK)" = 1 ] || fail "RUNNING/DUAL_TASK not set at start"
start_run
wait_for_window "Dual task"
answer_a_few_probes
wait_for_end
[ "$status" = 0 ] || fail "program exited with status $status"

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
# How the run was timed survives the log's clearing at the run's start, and the run ends with its
# timing summary.
grep -q "^Display back end: clock model at 60 Hz" "$DUALTASK_HOME/07/Logs/07DualTaskLog.txt" ||
  fail "the log does not name the display back end"
grep -q "^Window system: X11 on '$DISPLAY'" "$DUALTASK_HOME/07/Logs/07DualTaskLog.txt" ||
  fail "the log does not name the window system"
grep -q "^Compositing: none (nobody owns _NET_WM_CM_S0); the participant window is not redirected" \
  "$DUALTASK_HOME/07/Logs/07DualTaskLog.txt" || fail "the log does not say that nothing composites"
# The X server confines the pointer: no fault of it is logged.
! grep -q "^ERROR: Pointer" "$DUALTASK_HOME/07/Logs/07DualTaskLog.txt" ||
  fail "the pointer's confinement is logged as a fault under Xvfb"
grep -q "^Scheduling: main thread" "$DUALTASK_HOME/07/Logs/07DualTaskLog.txt" ||
  fail "the log does not say the scheduling obtained"
grep -q "^Timing: clock (not locked to the monitor), [0-9]* refreshes seen" \
  "$DUALTASK_HOME/07/Logs/07DualTaskLog.txt" || fail "the log has no timing summary"

# Every boundary error played the error tone from its start, once.
errors=$(grep -c $'^[0-9]*\t[0-9.]*\tE\t' "$DUALTASK_HOME/07/Events/07T3EventsDL.txt" || true)
tones=$(python3 "$(dirname "$0")/tools/count_tones.py" "$DUALTASK_HOME/DualTaskError.wav" "$work/audio.raw")
echo "boundary errors: $errors, error tones played: $tones"
[ "$errors" = "$tones" ] || fail "$errors boundary errors but $tones error tones"
echo "scripted session: passed"

#!/usr/bin/env bash
# A scripted session as a native Wayland client: weston's X11 back end runs as a window of an Xvfb
# (xdotool moves the X pointer over it and types into it); weston has what the task needs, so the
# program runs on Qt's Wayland platform although the Xvfb is reachable too, and auto chooses the
# Wayland display back end: the participant's frames go to its own
# full-screen surface, each probe's onset is its frame's presented time, the hand's pointer is
# locked there and its relative motion steers the cursor, the keys answer, and the log says the
# compositor's times are not the hardware's.
set -euo pipefail

source "$(dirname "$0")/lib/common.sh"
source "$(dirname "$0")/lib/weston.sh"
source "$(dirname "$0")/lib/presented.sh"
command -v weston >/dev/null 2>&1 || { echo "SKIP: weston is not installed (Debian weston)"; exit 77; }
start_weston_session 12
start_program program
wait_for_back_end program
# The instruction screen covers weston's output whole, as the screen-sized window it is elsewhere:
# its grey from the top (where weston's panel stands beside an ordinary window) to the bottom.
# Its Ok and the task information's Ok take Return.
sleep 1.5
import -window root "$work/instruction.png"
covered="$(for strip in 1200x24+0+4 1200x24+0+922; do
  convert "$work/instruction.png" -crop "$strip" -colorspace Gray -format "%[fx:mean>0.8]" info:
done)"
[ "$covered" = 11 ] || fail "the instruction screen does not cover weston's output (strips $covered)"
xdotool key Return
sleep 1.5
xdotool key Return

# The digit above the cursor holds white pixels while a probe is up, on a black surface (the first
# probe comes while weston still fades the task information out).
lit() {
  convert "$1" -crop 200x110+500+235 -colorspace Gray -format "%[fx:mean>0.01]" info:
  convert "$1" -crop 1200x950+0+0 -colorspace Gray -format "%[fx:mean<0.05]" info:
}
shoot_a_probe 11 2 3 4
# The hand: a second to the right, a second to the left, answering as it goes.
for round in 1 2 3; do
  for _ in $(seq 1 25); do xdotool mousemove_relative -- 8 0; sleep 0.02; done
  xdotool key Down
  sleep 0.3
  for _ in $(seq 1 25); do xdotool mousemove_relative -- -8 0; sleep 0.02; done
  xdotool key Left
  sleep 0.3
done
wait_for_end
[ "$status" = 0 ] || fail "program exited with status $status"
[ -n "$shot" ] || fail "no screenshot shows a probe digit"

log="$DUALTASK_HOME/07/Logs/07DualTaskLog.txt"
grep -q "^Window system: native Wayland on '$WAYLAND_DISPLAY' (the compositor has presentation feedback, pointer constraints and relative pointer)" "$log" ||
  fail "the log does not say the program chose native Wayland and why: $(grep '^Window system' "$log")"
grep -q "^Display back end: Wayland presentation feedback of output .* from the compositor 'weston'" "$log" ||
  fail "auto did not choose the Wayland back end: $(grep '^Display back end' "$log")"
# weston 10 has no tearing control: the log says that vsync could not be asked for.
grep -q "^Display back end: Wayland .*, no tearing control (wp_tearing_control_v1) to ask for vsync presentation" "$log" ||
  fail "the log does not say whether the compositor has tearing control: $(grep '^Display back end' "$log")"
grep -q "presentation times are not the hardware's (flags: none" "$log" ||
  fail "the log does not say the compositor's times are not the hardware's"
grep -q "presented through the Wayland compositor" "$work/program.log" ||
  fail "the participant's window was not presented through the compositor"
grep -q "^Timing: wayland (not locked to the monitor)" "$log" || fail "the timing line does not name wayland"

# Every probe has a presented onset, and the trial table's onset is that time less the run's
# start.
read_presented_probes
check_presented_onsets

# The frames table gives every frame weston showed its flags (none: its X11 back end stamps
# nothing with the hardware), and none to a frame it discarded.
frames="$(find "$DUALTASK_HOME/07/Logs" -name '07T3FramesDL-*.tsv')"
[ -n "$frames" ] || fail "no frames table beside the log"
head -1 "$frames" | tr '\t' '\n' | tail -1 | grep -qx presentation_flags ||
  fail "the frames table has no presentation_flags column: $(head -1 "$frames")"
awk -F'\t' 'NR > 1 { want = ($6 == "skip") ? "n/a" : "none"
                     if ($10 != want) { print "frame " $1 " (" $6 "): " $10; bad = 1 } }
            END { exit bad }' "$frames" >"$work/frame_flags.log" ||
  fail "the frames table's flags are not weston's"

# Answers came through the surface's keyboard and are classified as the probe and key say.
col() { head -1 "$beh" | tr '\t' '\n' | grep -nx "$1" | cut -d: -f1; }
awk -F'\t' -v in_set="$(col in_memory_set)" -v response="$(col response)" -v class="$(col response_class)" \
  'NR > 1 && $response != "n/a" { answered++
     want = ($response == "yes") ? ($in_set == 1 ? "HIT" : "FA") : ($in_set == 1 ? "MISS1" : "CR")
     if ($class != want) { print "trial " NR - 1 ": " $response " to in_memory_set " $in_set " is " $class; bad = 1 } }
   END { if (answered == 0) { print "no answer"; bad = 1 }; exit bad }' "$beh" >"$work/answers.log" ||
  fail "answers: $(cat "$work/answers.log")"

# The hand moved the cursor: the per-second deviations differ.
track="$DUALTASK_HOME/07/07T3TrackDL.txt"
tr -d '\r' <"$track" | awk -F'\t' '$1 ~ /^[0-9]+$/ { print $3 }' | sort -u >"$work/deviations.txt"
[ "$(wc -l <"$work/deviations.txt")" -ge 3 ] || fail "the cursor did not follow the hand: $(cat "$work/deviations.txt")"
echo "wayland session: $(wc -l <"$work/presented.txt") presented probes, screenshot $(basename "$shot")"

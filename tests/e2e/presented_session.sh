#!/usr/bin/env bash
# The participant's frames presented at the X server's vblank: under Xvfb (which has Present with
# a simulated vblank) the automatic choice takes the X Present back end, every probe of a scripted
# run comes with a presented onset (refresh count and time stamp of its frame's completion), the
# onsets rise, the digits are the run's own, and a screenshot taken while a probe is up shows it.
# The dataset's trial table takes its onsets from those completions, and each probe's marker (to a
# pseudo-terminal standing in for a trigger box) leaves after its frame's completion, not at the
# refresh event before it. The lab's own files hold the same onsets, the run's first probe is
# presented on time, the frames table beside the log lists every frame, and every marker's delay
# counts from the moment its onset names.
# (Xvfb's Present cannot be switched off: the refusal of a forced back end without it is a unit
# test, tests/platform/display/display_selection_test.cpp.)
set -euo pipefail

dualtask="$1"
store_tool="$2"
build_dir="$(dirname "$dualtask")"

source "$(dirname "$0")/lib/common.sh"
source "$(dirname "$0")/lib/presented.sh"
start_xvfb
prepare_program_folder
export DUALTASK_DISPLAY=auto
"$store_tool" set "$store" DURATION DUAL_TASK 5

start_marker_box

start_program program
start_run
wait_for_window "Dual task"

# The digit's box above the cursor holds white pixels while a probe is up (the first probe that
# is still up when the screenshot is taken; a loaded machine may take long over one).
lit() { convert "$1" -crop 160x100+432+170 -colorspace Gray -format "%[fx:mean>0.01]" info:; }
shoot_a_probe 1 1 2 3
[ -n "$shot" ] || fail "no screenshot shows a probe digit"
answer_a_few_probes
wait_for_end
[ "$status" = 0 ] || fail "program exited with status $status"

log="$DUALTASK_HOME/07/Logs/07DualTaskLog.txt"
grep -q "^Display back end: X Present vblank of CRTC" "$log" || fail "auto did not choose present"
grep -q "vblank is simulated" "$log" || fail "the log does not say that Xvfb's vblank is simulated"
grep -q "^Late frames on a simulated vblank (Xvfb): its fake CRTC rounds its frame counter half a refresh early" "$log" ||
  fail "the log does not explain Xvfb's late frames"
grep -q "presented through X Present" "$work/program.log" || fail "the window was not presented"
grep -q "^Presented: [1-9][0-9]* frames, [0-9]* late (up to [0-9]* refreshes), [0-9]* skipped; request to completion median [0-9.]* ms, max [0-9.]* ms" "$log" ||
  fail "the log has no account of the presented frames"
# Xvfb copies every presented pixmap: no flips without a GPU.
grep -q "^Compositing: the presented frames complete as Copy.\?$" "$log" ||
  fail "the log does not say how the presented frames completed: $(grep -a Compositing "$log" || true)"
grep -q "^Timing: present (not locked to the monitor)" "$log" || fail "the timing line does not name present"

read_presented_probes
awk 'NR > 1 && ($2 <= msc || $3 <= ust) { bad = 1 }
     $6 != "copy" && $6 != "flip" && $6 != "suboptimal copy" { bad = 1 }
     $2 < $4 { bad = 1 }
     { msc = $2; ust = $3 } END { exit bad }' "$work/presented.txt" ||
  fail "presented onsets do not rise, or one came before its refresh or was skipped: $(cat "$work/presented.txt")"
echo "presented probes: $(wc -l <"$work/presented.txt"), screenshot $(basename "$shot")"

check_presented_onsets

# The box got the event file's bytes; each probe's marker left after its frame's completion (its
# write on CLOCK_MONOTONIC is later than the completion's time stamp), not at the refresh event
# before it, and not absurdly late (two seconds: a starved machine delays the main thread's
# reading of the completion by a few hundred milliseconds at the run's start).
sleep 0.3
markers="$(find "$DUALTASK_HOME/bids" -name '*_task-dualtask_run-*_events.tsv')"
[ -n "$markers" ] || fail "no marker event file"
expected="$(awk -F'\t' 'NR > 1 && $5 != "n/a" { print $3 }' "$markers" | tr '\n' ' ')"
received="$(od -An -v -tu1 "$work/received.bin" | tr -s ' \n' '  ' | sed 's/^ //')"
[ "$received" = "$expected" ] || fail "the box got $received, the event file lists $expected"
col() { head -1 "$markers" | tr '\t' '\n' | grep -nx "$1" | cut -d: -f1; }
awk -F'\t' -v type="$(col trial_type)" -v clock="$(col write_clock)" -v onset="$(col onset)" \
  'NR > 1 && $type ~ /^probe_/ { print $onset, $clock }' "$markers" >"$work/probe_markers.txt"
[ "$(wc -l <"$work/probe_markers.txt")" = "$(wc -l <"$work/presented.txt")" ] ||
  fail "$(wc -l <"$work/probe_markers.txt") probe markers for $(wc -l <"$work/presented.txt") presented probes"
paste -d' ' "$work/probe_markers.txt" <(cut -d' ' -f3 "$work/presented.txt") |
  awk -v start="$start" '{ d = $1 - ($3 - start); if (d < 0) d = -d
                            if (d > 0.001 || $2 < $3 || $2 > $3 + 2) { print "marker " NR ": onset " $1 ", written " $2 ", completion " $3; bad = 1 } }
                          END { exit bad }' >"$work/markers.log" ||
  fail "probe markers did not leave at their frames' completions"
echo "trial onsets and probe markers at the presented completions: $(wc -l <"$work/probe_markers.txt") probes"

# One onset for every file: the event file's probe times are the trial table's onsets, and the
# memory search file's RT (whole milliseconds, rounded down) is the trial table's response_time.
paste -d' ' <(awk -F'\t' 'NR > 1 { print $2 }' "$beh") \
  <(tr -d '\r' <"$events" | awk -F'\t' '$3 == "2" && $4 != 0 { print $2 }' | head -n "$(wc -l <"$work/trial_onsets.txt")") |
  awk '{ d = $1 - $2; if (d < 0) d = -d; if (d > 0.001) { print "trial " NR ": onset " $1 ", event file " $2; bad = 1 } }
       END { exit bad }' >"$work/event_onsets.log" ||
  fail "the event file's probe times are not the trial onsets: $(cat "$work/event_onsets.log")"
rt_col="$(head -1 "$beh" | tr '\t' '\n' | grep -nx response_time | cut -d: -f1)"
mem="$DUALTASK_HOME/07/07T3MemDL.txt"
paste -d' ' <(awk -F'\t' -v c="$rt_col" 'NR > 1 { print $c }' "$beh") \
  <(tr -d '\r' <"$mem" | awk -F'\t' '$1 ~ /^[0-9]+$/ { print $5 }') |
  awk '$1 != "n/a" { n++; d = $1 * 1000 - $2; if (d < -0.001 || d >= 1.001) { print "trial " NR ": response_time " $1 ", RT " $2; bad = 1 } }
       END { if (n == 0) { print "no answered trial"; bad = 1 } exit bad }' >"$work/rts.log" ||
  fail "the memory search file's RT is not the trial table's response_time: $(cat "$work/rts.log")"
grep -q "^Probe onsets: the presented frames' completions" "$log" ||
  fail "the log does not say where the probe onsets came from"
# The run's first probe was shown at a refresh event, in time for the refresh after it, as the
# later probes are: a starved server may make any probe late, but the first alone late is the
# fault of a first probe handed over at whatever moment the run began.
awk -F'\t' 'NR == 2 { first = $NF } NR > 2 && $NF > 0 { later++ } END { exit !(first == 0 || later > 0) }' "$beh" ||
  fail "the first trial's probe alone came late: $(awk -F'\t' 'NR > 1 { print $NF }' "$beh" | tr '\n' ' ')"

# The frames table: a row per frame the log's Presented line counts, UST rising over the frames
# shown, and each trial's onset a probe frame's completion.
frames="$(find "$DUALTASK_HOME/07/Logs" -name '07T3FramesDL-*.tsv')"
[ -n "$frames" ] && [ -f "${frames%.tsv}.json" ] || fail "no frames table beside the log"
head -1 "$frames" | grep -qx "$(printf 'serial\tchanged\ttarget_msc\tmsc\tust\tmode\trefreshes_late\thanded_over\trun_time\tpresentation_flags')" ||
  fail "the frames table's header is $(head -1 "$frames")"
read -r shown late skipped <<<"$(sed -n 's/^Presented: \([0-9]*\) frames, \([0-9]*\) late (up to [0-9]* refreshes), \([0-9]*\) skipped.*/\1 \2 \3/p' "$log")"
counted="$(awk -F'\t' 'NR > 1 { if ($6 == "skip") s++; else { n++; if ($7 > 0) l++ } } END { print n + 0, l + 0, s + 0 }' "$frames")"
[ "$counted" = "$shown $late $skipped" ] ||
  fail "the frames table counts $counted (shown, late, skipped), the log $shown $late $skipped"
awk -F'\t' 'NR > 1 && $10 != "n/a" { bad = 1 } END { exit bad }' "$frames" ||
  fail "an X server's frames have presentation flags in the frames table"
awk -F'\t' 'NR > 1 && $6 != "skip" { if (seen && $5 <= ust) bad = 1; ust = $5; seen = 1 } END { exit bad }' "$frames" ||
  fail "the frames' UST does not rise"
awk -F'\t' 'NR > 1 && $6 != "skip" { print $9 }' "$frames" >"$work/frame_times.txt"
awk -F'\t' 'NR > 1 { print $2 }' "$beh" | while read -r onset; do
  awk -v t="$onset" '{ d = $1 - t; if (d < 0) d = -d; if (d < 0.000002) found = 1 } END { exit !found }' "$work/frame_times.txt" ||
    fail "trial onset $onset is no frame's completion"
done
grep -q "\"FramesTable\": \"07/Logs/$(basename "$frames")\"" "${beh%.tsv}.json" ||
  fail "the trial sidecar does not name the frames table"
echo "frames table: $shown shown, $late late, $skipped skipped"

# Every marker's delay counts from its onset's own moment: none is negative, and the feedback
# markers' write on CLOCK_MONOTONIC less their write on the run clock is the run's start.
awk -F'\t' -v type="$(col trial_type)" -v clock="$(col write_clock)" -v wt="$(col write_time)" \
  -v delay="$(col delay)" -v start="$start" \
  'NR > 1 && $delay != "n/a" && $delay < 0 { print "negative delay: " $0; bad = 1 }
   NR > 1 && $type ~ /^feedback_/ && $wt != "n/a" { d = $clock - $wt - start; if (d < 0) d = -d
     if (d > 0.00005) { print "feedback off by " d ": " $0; bad = 1 } }
   END { exit bad }' "$markers" >"$work/delays.log" || fail "markers not measured from their onsets: $(cat "$work/delays.log")"

echo "presented session: passed"

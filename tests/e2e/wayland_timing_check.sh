#!/usr/bin/env bash
# The timing check on the Wayland back end under weston's headless compositor: it presents the
# task's own frames (as a run does, played by the simulated participant) on the participant's own
# surface through the compositor, stamped by the presentation feedback, counts them by kind, names
# the compositor, its output and its clock, reports the feedback's flags, and, the headless
# compositor's times not being the hardware's, says UNLOCKED (status 3) with the reason however
# irregular its repaint clock is.
set -euo pipefail

dualtask="$1"
build_dir="$(dirname "$dualtask")"
check="$build_dir/dualtask-timing-check"

source "$(dirname "$0")/lib/common.sh"
source "$(dirname "$0")/lib/weston.sh"
start_weston headless --width=1280 --height=1024
export QT_QPA_PLATFORM=wayland

status=0
DUALTASK_DISPLAY=wayland "$check" --seconds 4 --frames "$work/frames.tsv" >"$work/text.out" 2>"$work/text.log" || status=$?
[ "$status" = 3 ] || fail "the check ended with status $status: $(cat "$work/text.out")"
grep -q "^UNLOCKED (the Wayland compositor's presentation times are not the hardware's: its feedback has flags none" "$work/text.out" ||
  fail "the verdict does not give the reason: $(cat "$work/text.out")"
grep -q "^Display back end:   wayland, NOT locked to the monitor$" "$work/text.out" ||
  fail "the report does not name the unlocked wayland back end: $(cat "$work/text.out")"
grep -q "^Presented frames:   [1-9][0-9]* of [1-9][0-9]* handed over" "$work/text.out" ||
  fail "the report has no presented frames: $(cat "$work/text.out")"
for kind in "Probe onsets:       [1-9]" "Cursor steps:       [0-9]" "Other task frames:  [0-9]"; do
  grep -q "^$kind[0-9]* shown, [0-9]* late (up to [0-9]* refreshes), [0-9]* skipped$" "$work/text.out" ||
    fail "the report does not count the task's frames by kind: $(cat "$work/text.out")"
done
grep -q "^Feedback flags:     none$" "$work/text.out" || fail "the report does not give the feedback's flags"
grep -q "presented through the Wayland compositor" "$work/text.log" ||
  fail "the task's frames did not go through the compositor"
grep -q "Wayland presentation feedback of output .* from the compositor 'weston' on '$WAYLAND_DISPLAY', its clock CLOCK_MONOTONIC_RAW" "$work/text.log" ||
  fail "the log does not name the compositor, its output and its clock"
grep -q "not the hardware's (flags: none" "$work/text.log" ||
  fail "the log does not say the times are not the hardware's"
# Its frames table gives each frame weston showed the flags (none), and none to one discarded.
awk -F'\t' 'NR == 1 && $10 != "presentation_flags" { print "header: " $0; bad = 1 }
            NR > 1 { shown += ($6 != "skip"); want = ($6 == "skip") ? "n/a" : "none"
                     if ($10 != want) { print "frame " $1 " (" $6 "): " $10; bad = 1 } }
            END { if (shown == 0) { print "no frame shown"; bad = 1 }; exit bad }' \
  "$work/frames.tsv" >"$work/frame_flags.log" || fail "the check's frames table lacks weston's flags"

# auto takes the compositor's feedback when the program is a native Wayland client.
status=0
"$check" --seconds 1 --json >"$work/check.json" 2>"$work/check.log" || status=$?
[ "$status" = 3 ] || fail "the check with auto ended with status $status"
python3 - "$work/check.json" <<'PY' || fail "the figures are not sane: $(cat "$work/check.json")"
import json, sys
r = json.load(open(sys.argv[1]))
p = r["presented"]
problems = []
if r["backend"] != "wayland" or r["locked"]:
    problems.append("auto did not choose the unlocked wayland back end")
if r["verdict"] != "UNLOCKED" or r["pass"]:
    problems.append("the verdict is not UNLOCKED")
if r.get("presentation_flags") != "none":
    problems.append("the feedback's flags are not reported as none")
if p["frames"] < 1:
    problems.append("no frame shown")
if p["frames"] + p["skipped"] + p["unanswered"] != p["requested"]:
    problems.append("frames do not add up")
k = p.get("by_kind", {})
if p.get("picture") != "task" or sorted(k) != ["cursor_steps", "other", "probe_onsets"]:
    problems.append("the task's frames are not counted by kind")
elif sum(k[kind]["frames"] for kind in k) != p["frames"]:
    problems.append("the kinds do not add up to the frames")
if problems:
    sys.exit("; ".join(problems))
PY
echo "PASS"

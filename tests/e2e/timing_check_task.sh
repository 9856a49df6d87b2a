#!/usr/bin/env bash
# The timing check exercises the run's own path: on one Xvfb, the check (the task's frames through
# the session's presenter, played by the simulated participant) and a real scripted run right after
# it give late fractions that agree, kind by kind (probe onsets presented at the refresh events,
# cursor steps at the update events, between them), each within 0.15 of the other, and both explain
# Xvfb's rounding in their text. The mix of kinds is each participant's own (the simulated one holds
# the cursor near the centre, the scripted run's hardly moves the mouse and lets it drift), so the
# fraction over all frames is shown, not compared.
set -euo pipefail

dualtask="$1"
store_tool="$2"
build_dir="$(dirname "$dualtask")"
check="$build_dir/dualtask-timing-check"

source "$(dirname "$0")/lib/common.sh"
start_session_setup 10
export DUALTASK_DISPLAY=present

status=0
"$check" --seconds 20 --frames "$work/check.tsv" >"$work/check.out" 2>"$work/check.log" || status=$?
[ "$status" = 1 ] || [ "$status" = 3 ] || fail "the check ended with status $status: $(cat "$work/check.out")"
grep -q "^Late frames on a simulated vblank (Xvfb): its fake CRTC rounds its frame counter half a refresh early" "$work/check.out" ||
  fail "the check does not explain Xvfb's late frames: $(cat "$work/check.out")"

start_program program
start_run
wait_for_window "Dual task"
answer_a_few_probes
wait_for_end
[ "$status" = 0 ] || fail "the run ended with status $status"
log="$DUALTASK_HOME/07/Logs/07DualTaskLog.txt"
grep -q "^Late frames on a simulated vblank (Xvfb): its fake CRTC rounds its frame counter half a refresh early" "$log" ||
  fail "the run's log does not explain Xvfb's late frames"
frames="$(find "$DUALTASK_HOME/07/Logs" -name '07T3FramesDL-*.tsv' | head -1)"
[ -n "$frames" ] || fail "the run wrote no frames table"

python3 - "$work/check.tsv" "$frames" <<'PY' || fail "the check's late fractions do not agree with the run's"
import csv, sys

def kind(changed):
    parts = changed.split(",")
    if "probe_on" in parts:
        return "probe onsets"
    if "cursor" in parts:
        return "cursor steps"
    return "other"

def fractions(path):
    shown, late = {}, {}
    for row in csv.DictReader(open(path), delimiter="\t"):
        if row["mode"] == "skip":
            continue
        for k in (kind(row["changed"]), "all frames"):
            shown[k] = shown.get(k, 0) + 1
            late[k] = late.get(k, 0) + (int(row["refreshes_late"]) > 0)
    return {k: (late[k], shown[k]) for k in shown}

check, run = fractions(sys.argv[1]), fractions(sys.argv[2])
problems = []
for k in ("probe onsets", "cursor steps", "other", "all frames"):
    c, r = check.get(k, (0, 0)), run.get(k, (0, 0))
    fc = c[0] / c[1] if c[1] else float("nan")
    fr = r[0] / r[1] if r[1] else float("nan")
    print("%-13s check %3d of %3d late (%.2f), run %3d of %3d late (%.2f)" % (k, c[0], c[1], fc, r[0], r[1], fr))
    if k in ("probe onsets", "cursor steps"):
        if not c[1] or not r[1]:
            problems.append("no %s in the %s" % (k, "check" if not c[1] else "run"))
        elif abs(fc - fr) > 0.15:
            problems.append("%s: %.2f against %.2f" % (k, fc, fr))
for problem in problems:
    print(problem, file=sys.stderr)
sys.exit(1 if problems else 0)
PY
echo "timing check task: passed"

#!/usr/bin/env bash
# The timing check on the X Present back end under Xvfb: it presents the task's own frames into the
# participant's window as a run does (each with the corner square, lit on every other frame, seen
# on the screen), and its report and plot carry the frames presented, late and skipped, in all and
# by kind, the request to completion latency and the time without vblank, with figures that agree
# with each other; with --test-picture it presents the test picture at every refresh instead.
# Xvfb's vblank is simulated, so the verdict is never PASS.
set -euo pipefail

dualtask="$1"
build_dir="$(dirname "$dualtask")"
check="$build_dir/dualtask-timing-check"

source "$(dirname "$0")/lib/common.sh"
start_xvfb
export DUALTASK_DISPLAY=present

# The plain report, and the corner square on the screen while the check runs.
status=0
"$check" --seconds 2 >"$work/text.out" 2>"$work/text.log" &
pid=$!
lit=0
for _ in $(seq 1 80); do
  kill -0 "$pid" 2>/dev/null || break
  mean="$(import -window root -crop 64x64+0+0 -format "%[fx:mean]" info: 2>/dev/null || echo 0)"
  if [ "$mean" = 1 ]; then lit=1; break; fi
  sleep 0.05
done
wait "$pid" || status=$?
[ "$status" = 1 ] || [ "$status" = 3 ] || fail "the check ended with status $status: $(cat "$work/text.out")"
[ "$lit" = 1 ] || fail "no screenshot shows the check's presented square lit"
grep -q "^Display back end:   present, NOT locked to the monitor$" "$work/text.out" ||
  fail "the report does not name the present back end"
grep -q "^Presented frames:   [1-9][0-9]* of [1-9][0-9]* handed over, [0-9]* late (up to [0-9]* refreshes), [0-9]* skipped, [0-9]* held back, [0-9]* unanswered$" "$work/text.out" ||
  fail "the report has no presented frames: $(cat "$work/text.out")"
grep -q "^Present latency:    request to completion median [0-9.]* ms, max [0-9.]* ms$" "$work/text.out" ||
  fail "the report has no latency"
grep -q "^Without vblank:     [0-9.]* s$" "$work/text.out" || fail "the report has no time without vblank"

# The figures for scripts, and the plot.
status=0
"$check" --seconds 3 --json --plot "$work/plot.png" --frames "$work/frames.tsv" \
  >"$work/check.json" 2>"$work/check.log" || status=$?
[ "$status" = 1 ] || [ "$status" = 3 ] || fail "the check ended with status $status"
python3 - "$work/check.json" "$status" <<'PY' || fail "the figures are not sane: $(cat "$work/check.json")"
import json, sys
r = json.load(open(sys.argv[1]))
status = int(sys.argv[2])
p = r["presented"]
period_ms = 1000.0 / r["refresh_hz"]
problems = []
if r["backend"] != "present" or r["locked"]:
    problems.append("not the unlocked present back end")
if r["verdict"] != {1: "FAIL", 3: "UNLOCKED"}[status]:
    problems.append("verdict and status disagree")
if p["frames"] < 1:
    problems.append("no frame shown")
# Every frame handed over was shown, skipped or is still unanswered; none more.
if p["frames"] + p["skipped"] + p["unanswered"] != p["requested"]:
    problems.append("frames do not add up")
if p["requested"] > r["video_events"] + 1:
    problems.append("more frames than refreshes")
if any(p[k] < 0 for k in ("late", "skipped", "held_back", "unanswered", "most_late_refreshes")):
    problems.append("a negative count")
if (p["late"] == 0) != (p["most_late_refreshes"] == 0):
    problems.append("late frames without refreshes late")
# Handed over at a refresh for the next one: within a refresh or two, usually about one.
if not 0 < p["latency_median_ms"] <= 2 * period_ms:
    problems.append("median latency %.1f ms" % p["latency_median_ms"])
if p["latency_max_ms"] < p["latency_median_ms"]:
    problems.append("max below median")
if not 0 <= r["without_vblank_s"] <= r["seconds"]:
    problems.append("time without vblank out of range")
if status == 3 and (p["late"] or p["skipped"] or p["held_back"] or p["unanswered"] or r["without_vblank_s"]):
    problems.append("UNLOCKED despite frames not shown at their refresh")
for problem in problems:
    print(problem, file=sys.stderr)
sys.exit(1 if problems else 0)
PY
[ -s "$work/plot.png" ] || fail "no plot written"
read -r width height shown skipped <<<"$(identify -format "%w %h %[Presented] %[Skipped]" "$work/plot.png")"
[ "$width x $height" = "1200 x 1150" ] || fail "the plot is $width x $height, without the presented frames' panel"
frames="$(python3 -c 'import json,sys; p=json.load(open(sys.argv[1]))["presented"]; print(p["frames"], p["skipped"])' "$work/check.json")"
[ "$shown $skipped" = "$frames" ] || fail "the plot marks $shown shown and $skipped skipped, the report $frames"
echo "presented: $frames (shown, skipped); $(grep -o 'median [0-9.]* ms, max [0-9.]* ms' "$work/text.out")"

# The frames table: a row per frame that came back, shown or skipped, as the figures count them.
[ -f "$work/frames.json" ] || fail "no sidecar beside the check's frames table"
rows="$(awk -F'\t' 'NR > 1 { if ($6 == "skip") s++; else n++ } END { print n + 0, s + 0 }' "$work/frames.tsv")"
[ "$rows" = "$frames" ] || fail "the frames table has $rows (shown, skipped) rows, the report $frames"
awk -F'\t' 'NR > 1 && ($2 !~ /(^|,)test_square$/ || $2 == "test_square" || $4 < $3) { bad = 1 } END { exit bad }' \
  "$work/frames.tsv" || fail "a row of the check's frames table is not a task frame with the square, shown at or after its refresh"
python3 - "$work/check.json" "$work/frames.tsv" <<'PY' || fail "the frames by kind do not add up: $(cat "$work/check.json")"
import csv, json, sys
p = json.load(open(sys.argv[1]))["presented"]
assert p["picture"] == "task", p.get("picture")
k = p["by_kind"]
for key in ("frames", "late", "skipped"):
    total = sum(k[kind][key] for kind in ("probe_onsets", "cursor_steps", "other"))
    assert total == p[key], (key, total, p[key])
assert k["probe_onsets"]["frames"] >= 1 and k["cursor_steps"]["frames"] >= 1, k
rows = list(csv.DictReader(open(sys.argv[2]), delimiter="\t"))
probes = sum(1 for r in rows if "probe_on" in r["changed"].split(",") and r["mode"] != "skip")
assert probes == k["probe_onsets"]["frames"], (probes, k)
PY
grep -q "^Probe onsets:       [0-9]* shown, [0-9]* late (up to [0-9]* refreshes), [0-9]* skipped$" "$work/text.out" &&
  grep -q "^Cursor steps:       [0-9]* shown" "$work/text.out" && grep -q "^Other task frames:  [0-9]* shown" "$work/text.out" ||
  fail "the report does not count the task's frames by kind: $(cat "$work/text.out")"
grep -q "^Late frames on a simulated vblank (Xvfb): its fake CRTC rounds its frame counter half a refresh early" "$work/text.out" ||
  fail "the report does not explain Xvfb's late frames"
grep -q "^Compositing: the presented frames complete as Copy$" "$work/text.out" ||
  fail "the report does not say how the task's frames completed"

# The test picture: a frame at every refresh, each the corner square alone.
status=0
"$check" --seconds 1 --test-picture --json --frames "$work/square.tsv" >"$work/square-check.json" 2>"$work/square.log" ||
  status=$?
[ "$status" = 1 ] || [ "$status" = 3 ] || fail "the check with the test picture ended with status $status"
grep -q '"picture": "test square"' "$work/square-check.json" || fail "the test picture was not presented: $(cat "$work/square-check.json")"
awk -F'\t' 'NR > 1 && ($2 != "test_square" || $4 < $3) { bad = 1 } END { exit bad }' "$work/square.tsv" ||
  fail "a row of the test picture's frames table is not a test picture shown at or after its refresh"

echo "timing check presented: passed"

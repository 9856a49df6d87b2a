#!/usr/bin/env bash
# Under a compositing manager that redirects every window and does not unredirect full-screen ones
# (xcompmgr -a on Xvfb): the participant window asks to bypass it (_NET_WM_BYPASS_COMPOSITOR = 1,
# read back while the run goes on), the run's log names the compositor and says the window stayed
# redirected, the dataset's sidecar says its onsets are the compositor's and names it, and the
# timing check's verdict is UNLOCKED with that reason, never PASS.
set -euo pipefail

dualtask="$1"
store_tool="$2"
build_dir="$(dirname "$dualtask")"
check="$build_dir/dualtask-timing-check"

source "$(dirname "$0")/lib/common.sh"
command -v xcompmgr >/dev/null || { echo "SKIP: xcompmgr is not installed"; exit 0; }
start_xvfb
xcompmgr -a >"$work/xcompmgr.log" 2>&1 &
helper_pid=$!
for _ in $(seq 1 50); do
  xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1
  [ -n "$(xdotool search --class xcompmgr 2>/dev/null || true)" ] && break
  sleep 0.1
done
sleep 0.3
prepare_program_folder
export DUALTASK_DISPLAY=present
"$store_tool" set "$store" DURATION DUAL_TASK 3

status=0
"$check" --seconds 1 --json >"$work/check.json" 2>"$work/check.log" || status=$?
[ "$status" = 3 ] || [ "$status" = 1 ] || fail "the check ended with status $status under a compositor"
python3 - "$work/check.json" <<'PY' || fail "the check does not name the redirecting compositor: $(cat "$work/check.json")"
import json, sys
r = json.load(open(sys.argv[1]))
assert r["verdict"] != "PASS" and not r["pass"]
assert r["compositor"] == "xcompmgr", r.get("compositor")
assert "redirected by xcompmgr" in r["unlocked_because"]
PY

start_program program
start_run
wait_for_window "Dual task"
bypass="$(xprop -id "$(window_shown "Dual task")" _NET_WM_BYPASS_COMPOSITOR 2>&1 || true)"
answer_a_few_probes
wait_for_end
[ "$status" = 0 ] || fail "program exited with status $status"
[ "$bypass" = "_NET_WM_BYPASS_COMPOSITOR(CARDINAL) = 1" ] ||
  fail "the participant window does not ask to bypass the compositor: $bypass"

log="$DUALTASK_HOME/07/Logs/07DualTaskLog.txt"
grep -q "^Compositing: xcompmgr owns _NET_WM_CM_S0; the participant window asked to bypass it and is still redirected" "$log" ||
  fail "the log does not say the window stayed redirected: $(grep -a Compositing "$log" || true)"
beh="$(find "$DUALTASK_HOME/bids" -name '*_task-dualtask_run-*_beh.json')"
[ -n "$beh" ] || fail "no trial sidecar in the dataset"
grep -q '"Compositor": "xcompmgr"' "$beh" || fail "the sidecar does not name the compositor"
grep -q '"ProbeOnsets": "presented frame completions at the compositor"' "$beh" ||
  fail "the sidecar does not say the onsets are the compositor's: $(grep ProbeOnsets "$beh")"

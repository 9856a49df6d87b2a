#!/usr/bin/env bash
# A Wayland desktop (weston with XWayland, nested in an Xvfb so that its seat has a pointer and a
# keyboard), its windows sent through XWayland (DUALTASK_PLATFORM=xcb; weston would host the task
# natively): with WAYLAND_DISPLAY set and Qt's Wayland plugin installed a scripted run goes through
# XWayland, its log says so and never calls XWayland's vblank locked to the monitor, and the timing
# check there is not PASS, with XWayland as the reason.
set -euo pipefail

dualtask="$1"
store_tool="$2"
build_dir="$(dirname "$dualtask")"
check="$build_dir/dualtask-timing-check"

source "$(dirname "$0")/lib/common.sh"
command -v weston >/dev/null && command -v Xwayland >/dev/null ||
  { echo "SKIP: weston or Xwayland is not installed"; exit 0; }
start_xvfb
prepare_program_folder
export DUALTASK_DISPLAY=auto
"$store_tool" set "$store" DURATION DUAL_TASK 3

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
socket="dualtask-desktop-$$"
weston --backend=x11-backend.so --socket="$socket" --width=1024 --height=768 --xwayland \
  >"$work/weston.log" 2>&1 &
helper_pid=$!
xwayland=""
for _ in $(seq 1 100); do
  xwayland="$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$work/weston.log")"
  [ -n "$xwayland" ] && break
  sleep 0.1
done
[ -n "$xwayland" ] || fail "weston started no XWayland"
export WAYLAND_DISPLAY="$socket" DISPLAY="$xwayland" DUALTASK_PLATFORM=xcb
unset QT_QPA_PLATFORM

status=0
DUALTASK_DISPLAY=present "$check" --seconds 1 --json >"$work/check.json" 2>"$work/check.log" ||
  status=$?
[ "$status" = 3 ] || [ "$status" = 1 ] || fail "the check ended with status $status under XWayland"
python3 - "$work/check.json" <<'PY' || fail "the check does not say XWayland stands between: $(cat "$work/check.json")"
import json, sys
r = json.load(open(sys.argv[1]))
assert r["verdict"] != "PASS" and not r["locked"]
assert "XWayland" in r["unlocked_because"], r.get("unlocked_because")
PY

# The screens' Ok buttons by keys: XWayland 22 may crash when its pointer is moved from outside.
start_program program
wait_for_window "Instruction"
sleep 0.5
xdotool key Return
wait_for_window "Task information"
sleep 0.5
xdotool key Return
wait_for_end
[ "$status" = 0 ] || fail "the run under XWayland ended with status $status"
log="$DUALTASK_HOME/07/Logs/07DualTaskLog.txt"
grep -q "^Window system: X11 through XWayland on '$xwayland' (Wayland compositor '$socket')" "$log" ||
  fail "the log does not say the run went through XWayland"
grep -q "^Refresh events are not locked to a monitor: this X server is XWayland" "$log" ||
  fail "the log does not say XWayland's vblank is not the monitor's"
grep -q "^Timing: present (not locked to the monitor)" "$log" || fail "XWayland's timing was called locked"

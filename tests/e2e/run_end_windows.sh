#!/usr/bin/env bash
# The end of an operator start as the operator sees it, under a window manager (openbox, as a
# lab's desktop has one): the log control and the session report both on the screen, side by
# side, neither covering the other, both above the full-screen experiment window. With
# DUALTASK_SCREENSHOT=FILE.png the screen at that moment is kept there, to be looked at.
set -euo pipefail

source "$(dirname "$0")/lib/common.sh" "$@"
if ! command -v openbox >/dev/null 2>&1; then
  echo "run end windows: skipped (openbox is not installed; scripts/ensure-deps.sh installs it)"
  exit 0
fi
store=QAV  # the operator start's store
start_session_setup 4
openbox >"$work/openbox.log" 2>&1 &
helper_pid=$!
for _ in $(seq 1 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done
# Openbox names itself before it manages new windows; a window mapped in between stays unmapped.
sleep 1

"$dualtask" >"$work/operator.log" 2>&1 &
program_pid=$!
wait_for_window "Dual Task Operator Instruction and Parameters"
sleep 0.5
# Ok, at the dialog's bottom right corner.
read -r dx dy dw dh < <(xdotool search --onlyvisible --name "^Dual Task Operator Instruction and Parameters\$" \
  getwindowgeometry --shell | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} /^HEIGHT=/{h=$2} END{print x, y, w, h}')
xdotool mousemove $((dx + dw - 60)) $((dy + dh - 28)) click 1
start_run
wait_for_window "Session report"
wait_for_window "Log control"
sleep 1

geometry() {  # window name: x y width height of its frame's inside
  xdotool search --onlyvisible --name "^$1\$" getwindowgeometry --shell | head -5 |
    awk -F= '/^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} /^HEIGHT=/{h=$2} END{print x, y, w, h}'
}
read -r lx ly lw lh < <(geometry "Log control")
read -r rx ry rw rh < <(geometry "Session report")
echo "log control ${lw}x${lh}+${lx}+${ly}, session report ${rw}x${rh}+${rx}+${ry}"
if [ $((lx + lw)) -gt "$rx" ] && [ $((rx + rw)) -gt "$lx" ] &&
   [ $((ly + lh)) -gt "$ry" ] && [ $((ry + rh)) -gt "$ly" ]; then
  fail "the session report covers the log control"
fi
for w in "$lx $ly $lw $lh" "$rx $ry $rw $rh"; do
  read -r x y width height <<<"$w"
  [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + width)) -le 1024 ] && [ $((y + height)) -le 768 ] ||
    fail "a window runs off the 1024 x 768 screen: $w"
done
[ "$rw" -ge 600 ] || fail "the session report is $rw pixels wide, too narrow to read"

# Stacking, bottom first: both above the experiment window.
stacking="$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g')"
position() {  # window name: its place in the stacking order
  local id; id=$(printf '0x%x' "$(xdotool search --onlyvisible --name "^$1\$" | head -1)")
  local i=0 w
  for w in $stacking; do
    [ "$((w))" = "$((id))" ] && { echo "$i"; return; }
    i=$((i + 1))
  done
  echo -1
}
experiment=$(position "Dual task")
for name in "Log control" "Session report"; do
  [ "$(position "$name")" -gt "$experiment" ] || fail "$name is below the experiment window"
done
if [ -n "${DUALTASK_SCREENSHOT:-}" ]; then import -window root "$DUALTASK_SCREENSHOT"; fi

xdotool search --onlyvisible --name "^Log control\$" windowactivate --sync
kill -TERM "$program_pid"
wait "$program_pid" || true
program_pid=""
echo "run end windows: passed"

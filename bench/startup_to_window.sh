#!/usr/bin/env bash
# Startup to first window: the time from exec to the operator dialog being mapped, the real
# program under Xvfb, over several starts (median), beside its floor: xmessage, a bare X client,
# from exec to its window, measured the same way in the same run, the starts interleaved.
#   bench/startup_to_window.sh [build-folder] [starts]   (default build, 7)
# The windows are seen through the X server's own map notifications (xev on the root window), so
# nothing polls while a program starts: on a small machine a poller would take the CPU the
# starting program needs.
set -euo pipefail
build_dir="$(cd "${1:-build}" && pwd)"
starts="${2:-7}"
dualtask="$build_dir/dualtask"
store_tool="$build_dir/dualtask-store"
# The e2e helpers take the program and the store tool as their script's first two arguments.
set -- "$dualtask" "$store_tool"
source "$(dirname "$0")/../tests/e2e/lib/common.sh"
command -v xev >/dev/null || fail "xev (x11-utils) is needed"
start_xvfb
prepare_program_folder
export DUALTASK_DISPLAY="clock:60"

now_us() { echo "${EPOCHREALTIME/./}"; }

# Every window mapped on the display, as "<microseconds> <title>" lines on a pipe.
mkfifo "$work/maps"
exec 3<>"$work/maps"
watch_maps() {
  local line window title
  xev -root -event substructure | while IFS= read -r line; do
    case "$line" in
      MapNotify*) ;;
      *) continue ;;
    esac
    local t
    t=$(now_us)
    # The line after "MapNotify event, ..." names the window: "... event 0x..., window 0x..., ...".
    IFS= read -r line || break
    window="${line#*window }"
    window="${window%%,*}"
    title=$(xprop -id "$window" WM_NAME 2>/dev/null | sed -n 's/^WM_NAME([A-Z_0-9]*) = "\(.*\)"$/\1/p')
    echo "$t $title" >&3
  done
}
watch_maps &
helper_pid=$!
sleep 0.3  # the watcher is listening before the first start

# Milliseconds from exec until the window of that title is mapped.
time_to_window() {
  local title="$1"; shift
  local t0 t1 seen
  t0=$(now_us)
  "$@" >"$work/started.log" 2>&1 &
  program_pid=$!
  while :; do
    IFS=' ' read -r -t 30 t1 seen <&3 || fail "$1: no window '$title' within 30 s"
    [ "$seen" = "$title" ] && break
  done
  kill "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  program_pid=""
  sleep 0.2  # the server has forgotten the window before the next start
  echo $(( (t1 - t0) / 1000 ))
}
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
program=(); floor=()
for _ in $(seq "$starts"); do
  program+=("$(time_to_window "Dual Task Operator Instruction and Parameters" "$dualtask")")
  if command -v xmessage >/dev/null; then
    floor+=("$(time_to_window "xmessage" xmessage -name xmessage startup)")
  fi
done
p=$(printf '%s\n' "${program[@]}" | median)
echo "startup to the operator dialog: median ${p} ms of ${starts} starts (${program[*]})"
if [ "${#floor[@]}" -gt 0 ]; then
  f=$(printf '%s\n' "${floor[@]}" | median)
  echo "floor, xmessage to its window: median ${f} ms (${floor[*]}); ratio $(awk -v p="$p" -v f="$f" 'BEGIN { printf "%.1f", p / f }')"
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

#!/usr/bin/env bash
# Startup to first window: the time from exec to the operator dialog being visible, the real
# program under Xvfb, over several starts (median), beside its floor: xmessage, a bare X client,
# from exec to its window, measured the same way in the same run.
#   bench/startup_to_window.sh [build-folder] [starts]   (default build, 7)
set -euo pipefail
build_dir="$(cd "${1:-build}" && pwd)"
starts="${2:-7}"
dualtask="$build_dir/dualtask"
store_tool="$build_dir/dualtask-store"
# The e2e helpers take the program and the store tool as their script's first two arguments.
set -- "$dualtask" "$store_tool"
source "$(dirname "$0")/../tests/e2e/lib/common.sh"
start_xvfb
prepare_program_folder
export DUALTASK_DISPLAY="clock:60"

now_ms() { date +%s%3N; }
# Milliseconds from exec until a visible window of that title exists.
time_to_window() {
  local title="$1"; shift
  local t0 t1
  t0=$(now_ms)
  "$@" >"$work/started.log" 2>&1 &
  program_pid=$!
  until [ -n "$(window_shown "$title")" ]; do
    kill -0 "$program_pid" 2>/dev/null || fail "$1 ended before its window"
    sleep 0.005
  done
  t1=$(now_ms)
  kill "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  program_pid=""
  echo $(( t1 - t0 ))
}
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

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

#!/usr/bin/env bash
# The timing check beside its floor, as a lab meets it: an ordinary account (`nobody` when run as
# root) with two busy programs, the clock model at 100 Hz under Xvfb. Each round runs the timing
# check and a plain periodic sleeper of the same scheduling (bench/floor/periodic_sleeper.c) for
# the same time, one after the other, the order swapped every round, and prints the program's
# caught-up and lost refreshes against the sleeper's wake-ups later than 5 ms, and their ratio.
#
#   bench/floor/timing_floor.sh [BUILD_DIR] [ROUNDS] [SECONDS] [BUSY]
#
# Defaults: build/, 4 rounds of 20 s, 2 busy programs. Needs Xvfb and python3.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
rounds="${2:-4}"
seconds="${3:-20}"
busy="${4:-2}"
for tool in dualtask-timing-check dualtask-periodic-sleeper; do
  [ -x "$build/$tool" ] || { echo "missing $build/$tool (build it first)" >&2; exit 2; }
done

as_user=()
if [ "$(id -u)" = 0 ]; then as_user=(runuser -u nobody --); fi
work="$(mktemp -d)"
chmod 755 "$work"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

display=""
for n in $(seq 90 190); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "no free X display" >&2; exit 2; }
Xvfb "$display" -noreset -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do DISPLAY="$display" xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

for _ in $(seq 1 "$busy"); do
  "${as_user[@]}" sh -c 'while :; do :; done' &
  pids+=($!)
done

check() {
  "${as_user[@]}" env DISPLAY="$display" DUALTASK_DISPLAY=clock:100 HOME="$work" \
    "$build/dualtask-timing-check" --seconds "$seconds" --json 2>/dev/null || true
}
sleeper() { "${as_user[@]}" "$build/dualtask-periodic-sleeper" "$seconds" 100; }

program_total=0
sleeper_total=0
for round in $(seq 1 "$rounds"); do
  if [ $((round % 2)) = 1 ]; then
    c="$(check)"; s="$(sleeper)"
  else
    s="$(sleeper)"; c="$(check)"
  fi
  read -r events caught lost lateness < <(python3 -c '
import json, sys
j = json.loads(sys.argv[1])
print(j["video_events"], j["caught_up"], j["missed"], j["largest_lateness_ms"])' "$c")
  late5="$(awk '{print $4}' <<<"$s")"
  echo "round $round: timing check $events refreshes, $caught caught up (largest lateness" \
       "$lateness ms), $lost lost; sleeper: $s"
  program_total=$((program_total + caught + lost))
  sleeper_total=$((sleeper_total + late5))
done
python3 -c '
import sys
p, s = int(sys.argv[1]), int(sys.argv[2])
ratio = "n/a (the sleeper never woke more than 5 ms late)" if s == 0 else "%.2f" % (p / s)
print("program late or lost refreshes %d, sleeper wake-ups later than 5 ms %d, ratio %s" % (p, s, ratio))' \
  "$program_total" "$sleeper_total"

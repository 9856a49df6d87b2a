#!/usr/bin/env bash
# A scripted real run as a lab's ordinary account meets it on a loaded machine: the program runs as
# `nobody` (when this script runs as root; else as the caller) beside BUSY busy programs, the
# display paced by the clock model at 100 Hz under Xvfb, the real run DURATION seconds long. It
# prints the run's timing line and checks that the run lasted no longer than its duration plus
# one trial (2.3 s, +0.1 s for the start) by the clock, and that the refreshes it counted are at
# least 98 % of its length x 100.
#
#   bench/floor/scripted_run_under_load.sh [BUILD_DIR] [BUSY] [DURATION] [KEEP_DIR]
#
# Defaults: build/, 8 busy programs, 15 s. It also counts the log's ERROR lines; KEEP_DIR, when
# given, receives a copy of the program's folder (log, result files, report, BIDS export). Exit
# status 0 when both hold, 1 when not.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build_dir="$(cd "${1:-$root/build}" && pwd)"
busy="${2:-8}"
duration="${3:-15}"
keep_dir="${4:-}"
dualtask="$build_dir/dualtask"
store_tool="$build_dir/dualtask-store"

source "$root/tests/e2e/lib/common.sh" "$dualtask" "$store_tool"
as_user=()
if [ "$(id -u)" = 0 ]; then as_user=(runuser -u nobody --); fi
busy_pids=()
stop_busy() { for p in "${busy_pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap 'stop_busy; e2e_cleanup' EXIT

start_xvfb
prepare_program_folder
export DUALTASK_DISPLAY="clock:100"
"$store_tool" set "$store" DURATION DUAL_TASK "$duration"
chmod 755 "$work"
[ "$(id -u)" = 0 ] && chown -R nobody "$work"

start_program() {
  "${as_user[@]}" env DISPLAY="$DISPLAY" DUALTASK_REGISTRY="$DUALTASK_REGISTRY" \
    DUALTASK_HOME="$DUALTASK_HOME" DUALTASK_DISPLAY="$DUALTASK_DISPLAY" \
    SDL_AUDIODRIVER=dummy HOME="$work" "$dualtask" t 3 "$store" >"$work/$1.log" 2>&1 &
  program_pid=$!
}

for _ in $(seq 1 "$busy"); do
  "${as_user[@]}" sh -c 'while :; do :; done' &
  busy_pids+=($!)
done
start_program program
start_run
wait_for_window "Dual task"
answer_a_few_probes
wait_for_end
stop_busy
[ "$status" = 0 ] || fail "program exited with status $status"

log="$DUALTASK_HOME/07/Logs/07DualTaskLog.txt"
line="$(grep -a "^Timing: " "$log" | tail -1)"
[ -n "$line" ] || fail "the log has no timing line"
echo "$line"
echo "ERROR lines in the log: $(grep -ac 'ERROR' "$log" || true)"
[ -z "$keep_dir" ] || cp -r "$DUALTASK_HOME/." "$keep_dir/"
python3 - "$line" "$duration" <<'PY'
import re, sys
line, duration = sys.argv[1], float(sys.argv[2])
seen = int(re.search(r"(\d+) refreshes seen", line).group(1))
run = float(re.search(r"run ([0-9.]+) s by the clock", line).group(1))
limit = duration + 2.4
share = seen / (run * 100)
print("run %.3f s by the clock (limit %.1f s), %d refreshes counted = %.1f %% of its length x 100"
      % (run, limit, seen, share * 100))
ok = run <= limit and share >= 0.98
print("PASS" if ok else "FAIL")
sys.exit(0 if ok else 1)
PY

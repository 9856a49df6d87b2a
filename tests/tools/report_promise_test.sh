#!/usr/bin/env bash
# One promise about the scripted start's report: it is drawn after RUNNING/DUAL_TASK falls, so a
# script waits for the program's end. The README, docs/report.md and the program's --help (which
# the manual page is made from) all say so, and none promises the report before the flag falls.
# (tests/e2e/scripted_session.sh finds the report once the program has ended.)
#
#   report_promise_test.sh SOURCE_DIR DUALTASK
set -uo pipefail
source_dir="$1" dualtask="$2"
promise="must wait for the program's end"
failures=0
help="$(QT_QPA_PLATFORM=offscreen "$dualtask" --help)"
for place in README.md docs/report.md --help; do
  if [ "$place" = --help ]; then text="$help"; else text="$(tr '\n' ' ' < "$source_dir/$place")"; fi
  text="$(echo "$text" | tr -s ' \n' '  ')"
  if ! grep -qF "$promise" <<<"$text"; then
    echo "FAIL: $place does not say that a script $promise"; failures=$((failures + 1))
  fi
  if grep -qiE "in place before .?RUNNING|before .?RUNNING.?/.?DUAL_TASK.? (becomes false|falls), so" <<<"$text"; then
    echo "FAIL: $place promises the report before RUNNING/DUAL_TASK falls"; failures=$((failures + 1))
  fi
done
[ "$failures" = 0 ] && echo "ok: the README, docs/report.md and --help say the same"
exit $((failures > 0))

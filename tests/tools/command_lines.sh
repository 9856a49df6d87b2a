#!/usr/bin/env bash
# Every executable's command line as a lab meets it: --help prints the usage on standard output
# with status 0, --version the project's version, an unknown option and a bad value end at once
# with status 2 and one line on standard error naming the culprit. Nothing may wait for input or
# start a session; each call has a time limit.
#
#   command_lines.sh VERSION DUALTASK STORE RECOVER DEVICES SIM TIMING_CHECK REPORT COLLECT
set -uo pipefail
version="$1"; shift
# The version, the package revision and the commit the build was made from.
version_form="${version//./\\.}-[0-9]+ \(commit ([0-9a-f]{7,40}(-dirty)?|unknown)\)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export DUALTASK_REGISTRY="$work/registry.sqlite" DUALTASK_HOME="$work/home"
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy DUALTASK_DISPLAY=clock:60
export DUALTASK_BOX_TIMEOUT=1
mkdir -p "$DUALTASK_HOME"
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run NAME EXPECTED_STATUS ARGS...: status, standard output and standard error in $status, out, err.
run() {
  local exe="$1"; shift
  timeout -k 5 30 "$exe" "$@" >"$work/out" 2>"$work/err" </dev/null
  status=$?
}
lines() { [ -s "$1" ] && wc -l <"$1" || echo 0; }

check_tool() {
  local exe="$1" bad_value_args="$2" culprit="$3"
  local name; name="$(basename "$exe")"
  run "$exe" --help
  [ "$status" = 0 ] || fail "$name --help: status $status"
  grep -q "Usage:" "$work/out" || fail "$name --help: no usage on standard output"
  [ -s "$work/err" ] && fail "$name --help wrote on standard error: $(cat "$work/err")"

  run "$exe" --version
  [ "$status" = 0 ] || fail "$name --version: status $status"
  grep -Eqx "$name $version_form" "$work/out" || fail "$name --version printed '$(cat "$work/out")'"

  run "$exe" --no-such-option
  [ "$status" = 2 ] || fail "$name --no-such-option: status $status"
  [ "$(lines "$work/err")" = 1 ] || fail "$name --no-such-option: $(lines "$work/err") lines: $(cat "$work/err")"
  grep -q -- "--no-such-option" "$work/err" || fail "$name --no-such-option: not named: $(cat "$work/err")"

  # shellcheck disable=SC2086
  run "$exe" $bad_value_args
  [ "$status" = 2 ] || fail "$name $bad_value_args: status $status: $(cat "$work/err")"
  [ "$(lines "$work/err")" = 1 ] || fail "$name $bad_value_args: $(lines "$work/err") lines: $(cat "$work/err")"
  grep -qF -- "$culprit" "$work/err" || fail "$name $bad_value_args: '$culprit' not named: $(cat "$work/err")"
}

dualtask="$1" store="$2"
check_tool "$store" "set --type bogus QAV SESSION USER_ID 1" "bogus"
check_tool "$3" "$work/one $work/two" "$work/two"
check_tool "$4" "--seconds abc" "abc"
check_tool "$5" "--duration 12x" "12x"
check_tool "$6" "--seconds abc" "abc"
check_tool "$7" "--out=" "--out"
check_tool "$8" "--out=" "--out"

# The experiment program: its options never start a session, so the store stays untouched.
name=dualtask
run "$dualtask" --help
[ "$status" = 0 ] && grep -q "Usage:" "$work/out" || fail "dualtask --help: status $status"
run "$dualtask" --version
[ "$status" = 0 ] && grep -Eqx "dualtask $version_form" "$work/out" || fail "dualtask --version: status $status, '$(cat "$work/out")'"
for option in --no-such-option --run=3 --; do
  run "$dualtask" t 3 "$option"
  [ "$status" = 2 ] || fail "dualtask t 3 $option: status $status"
  [ "$(lines "$work/err")" = 1 ] && grep -qF -- "\"$option\"" "$work/err" || fail "dualtask $option: $(cat "$work/err")"
done
[ -e "$DUALTASK_REGISTRY" ] && fail "an option of dualtask opened the store"

# A run number that is not an integer: its box closes by itself (here after 1 s), status 2, and
# RUNNING was never set.
run "$dualtask" t abc E2E
[ "$status" = 2 ] || fail "dualtask t abc: status $status"
grep -q "'abc' is not a valid integer value" "$work/err" || fail "dualtask t abc: $(cat "$work/err")"
running="$("$store" get E2E RUNNING DUAL_TASK 2>/dev/null || echo 0)"
[ "$running" = 0 ] || fail "dualtask t abc set RUNNING to $running"

[ "$failures" = 0 ] && echo ok
exit $((failures > 0))

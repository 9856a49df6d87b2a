#!/usr/bin/env bash
# Every executable's command line as a lab meets it, one table: -h and --help print the usage on
# standard output with status 0 and at most 80 columns, --version the version with its package
# revision and commit, an option's value given as --opt=value is taken, an unknown option and a
# bad value end at once with status 2 and one line on standard error naming the culprit, and the
# programs with windows say in one line which display they could not open (status 2). Nothing may
# wait for input or start a session; each call has a time limit. The manual pages, made from the
# same usage texts, read at 80 columns without a line running over.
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

# run EXE ARGS...: status, standard output and standard error in $status, out, err.
run() {
  local exe="$1"; shift
  timeout -k 5 30 "$exe" "$@" >"$work/out" 2>"$work/err" </dev/null
  status=$?
}
lines() { [ -s "$1" ] && wc -l <"$1" || echo 0; }
widest() { awk '{ if (length > m) m = length } END { print m + 0 }' "$1"; }

# expect STATUS STREAM WHAT COMMAND...: STREAM out or err holds the answer (the other stays
# empty); err answers are one line holding WHAT, out answers hold it somewhere.
expect() {
  local want="$1" stream="$2" what="$3"; shift 3
  local name; name="$*"
  run "$@"
  [ "$status" = "$want" ] || { fail "$name: status $status, expected $want: $(cat "$work/err")"; return; }
  local other=err; [ "$stream" = err ] && other=out
  [ -s "$work/$other" ] && fail "$name wrote on standard $other: $(head -3 "$work/$other")"
  if [ "$stream" = err ]; then
    [ "$(lines "$work/err")" = 1 ] || fail "$name: $(lines "$work/err") lines: $(cat "$work/err")"
  fi
  grep -qE -- "$what" "$work/$stream" || fail "$name: '$what' not in: $(head -3 "$work/$stream")"
}

# Each row: executable, a good --opt=value (with what else it needs to end at once), a bad value
# and its culprit.
dualtask="$1" store="$2" recover="$3" devices="$4" sim="$5" check="$6" report="$7" collect="$8"
rows=(
  "$store|set --type=dword QAV DURATION DUAL_TASK 300|set --type bogus QAV SESSION USER_ID 1|bogus"
  "$recover||$work/one $work/two|$work/two"
  "$devices|--seconds=0.1 --list|--seconds abc|abc"
  "$sim|--duration=5 --exercise=0 --home=$work/sim|--duration 12x|12x"
  "$check||--seconds abc|abc"
  "$report|--out=$work/r.png $work/none.txt|--out=|--out"
  "$collect||--out=|--out"
)
for row in "${rows[@]}"; do
  IFS='|' read -r exe good bad culprit <<<"$row"
  for help in -h --help; do
    expect 0 out "^Usage:" "$exe" "$help"
    [ "$(widest "$work/out")" -le 80 ] || fail "$(basename "$exe") $help is $(widest "$work/out") columns wide"
  done
  expect 0 out "^$(basename "$exe") $version_form\$" "$exe" --version
  expect 2 err "unknown option \"--no-such-option\"" "$exe" --no-such-option
  expect 2 err "unknown option \"--no-such-option=1\"" "$exe" --no-such-option=1
  # shellcheck disable=SC2086
  expect 2 err "$culprit" "$exe" $bad
  if [ -n "$good" ]; then
    # shellcheck disable=SC2086
    run "$exe" $good
    [ "$status" = 2 ] && fail "$(basename "$exe") $good was refused: $(cat "$work/err")"
  fi
done
expect 0 out "^Usage:" "$sim" --seed 3 --help --duration 0
expect 0 out "^Usage:" "$sim" merge --help
expect 0 out "^Usage:" "$store" get --help
expect 2 err "--gap-ms: -1 is outside" "$devices" --trigger serial /dev/null --gap-ms=-1
[ "$("$store" get QAV DURATION DUAL_TASK)" = 300 ] || fail "dualtask-store --type=dword did not set the value"

# The experiment program: its options never start a session, so the store stays untouched.
rm -f "$DUALTASK_REGISTRY"
for help in -h --help; do
  expect 0 out "SCORES \[RUN \[STORE\]\]" "$dualtask" "$help"
  [ "$(widest "$work/out")" -le 80 ] || fail "dualtask $help is $(widest "$work/out") columns wide"
done
expect 0 out "^dualtask $version_form\$" "$dualtask" --version
for option in --no-such-option --run=3 -- -x; do
  expect 2 err "unknown option \"$option\"" "$dualtask" t 3 "$option"
done
expect 2 err "unknown option \"-t\"" "$dualtask" -t 3
[ -e "$DUALTASK_REGISTRY" ] && fail "an option of dualtask opened the store"

# No display to open: one line naming it, status 2, the store untouched. (The report needs none
# unless a window platform is asked for.)
nowhere=":$(( 200 + RANDOM % 50 ))"
for exe in "$dualtask" "$check"; do
  for display in "" "$nowhere"; do
    args=(); [ "$exe" = "$dualtask" ] && args=(t 3)
    expect 2 err "${display:-DISPLAY}" \
      env DISPLAY="$display" QT_QPA_PLATFORM= WAYLAND_DISPLAY= "$exe" "${args[@]}"
  done
done
expect 2 err "DISPLAY" env DISPLAY= QT_QPA_PLATFORM=xcb "$report" "$work/none.txt"
[ -e "$DUALTASK_REGISTRY" ] && fail "a start without a display opened the store"

# A run number that is not an integer: its box closes by itself (here after 1 s), status 2, and
# RUNNING was never set.
run "$dualtask" t abc E2E
[ "$status" = 2 ] || fail "dualtask t abc: status $status"
grep -q "'abc' is not a valid integer value" "$work/err" || fail "dualtask t abc: $(cat "$work/err")"
running="$("$store" get E2E RUNNING DUAL_TASK 2>/dev/null || echo 0)"
[ "$running" = 0 ] || fail "dualtask t abc set RUNNING to $running"

# The manual pages: their sections, and no line over 80 columns as man shows them.
man_folder="$(dirname "$dualtask")/man"
if command -v man >/dev/null 2>&1 && [ -d "$man_folder" ]; then
  for page in "$man_folder"/*.1.gz; do
    name="$(basename "$page" .1.gz)"
    MANWIDTH=80 MAN_KEEP_FORMATTING= man -l "$page" 2>"$work/man.err" | col -b >"$work/man.txt"
    [ -s "$work/man.err" ] && fail "man $name: $(cat "$work/man.err")"
    [ "$(widest "$work/man.txt")" -le 80 ] || fail "man $name: $(widest "$work/man.txt") columns"
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" "SEE ALSO"; do
      grep -qx "$section" "$work/man.txt" || fail "man $name has no $section"
    done
    sed -n '/^SEE ALSO/,$p' "$work/man.txt" | grep -qE "(^|[^-a-z])$name\(1\)" &&
      fail "man $name names itself in SEE ALSO"
  done
else
  echo "manual pages: skipped (man is not installed)"
fi

[ "$failures" = 0 ] && echo ok
exit $((failures > 0))

# Sourced after common.sh by the scripts whose participant frames are presented (X Present, a
# Wayland compositor): a screenshot while a probe is up, the probes' presented onsets as the
# program printed them, and the trial table's onsets checked against them.

# shoot_a_probe WANT PROBE...: a screenshot of the root window as each of the probes comes, until
# the script's own `lit FILE` prints WANT for one; its file in $shot, empty when none did.
shoot_a_probe() {
  local want="$1" probe
  shift
  shot=""
  for probe in "$@"; do
    for _ in $(seq 1 200); do
      grep -q "probe $probe '" "$work/program.log" && break
      sleep 0.05
    done
    import -window root "$work/probe$probe.png" 2>/dev/null || continue
    if [ "$(lit "$work/probe$probe.png")" = "$want" ]; then
      shot="$work/probe$probe.png"
      return 0
    fi
  done
}

# read_presented_probes: the run's probes (event kind 2 with a digit) into $work/shown.txt, and the
# presented onsets, in order, into $work/presented.txt ("digit msc ust meant late mode"); fails
# when they are not the same digits. Sets $events.
read_presented_probes() {
  events="$DUALTASK_HOME/07/Events/07T3EventsDL.txt"
  tr -d '\r' <"$events" | awk -F'\t' '$3 == "2" && $4 != 0 { print $4 }' >"$work/shown.txt"
  sed -n "s/^dualtask: probe [0-9]* '\([0-9]\)' presented at MSC \([0-9]*\), UST \([0-9.]*\) s (meant for MSC \([0-9]*\), \([0-9]*\) late, \([a-z ]*\))$/\1 \2 \3 \4 \5 \6/p" \
    "$work/program.log" >"$work/presented.txt"
  [ -s "$work/shown.txt" ] || fail "the run showed no probe"
  cut -d' ' -f1 "$work/presented.txt" | diff - "$work/shown.txt" >"$work/digits.log" ||
    fail "the presented probes are not the run's probes"
}

# check_presented_onsets: the dataset's trial table (into $beh, the run's start on CLOCK_MONOTONIC
# into $start) says its onsets are presented, and trial k's onset is probe k's presented time less the run's start (both on
# CLOCK_MONOTONIC), within a millisecond, with the refreshes it came late. Rounding (both printed
# to the microsecond) and the pairing of the run clock with the monotonic clock (best of three
# readings) cost microseconds; what remains is the two clocks' drift between the run's start and
# the probe, the run clock's calibration error: a millisecond allows 140 ppm over 7 s, far beyond
# what its calibration reports, and is still far below the refresh (17 ms) that a refresh event's
# onset would be off by.
check_presented_onsets() {
  beh="$(find "$DUALTASK_HOME/bids" -name '*_task-dualtask_run-*_beh.tsv')"
  [ -n "$beh" ] || fail "no trial table in the dataset"
  grep -q '"ProbeOnsets": "presented frame completions"' "${beh%.tsv}.json" ||
    fail "the sidecar does not say that the onsets are presented: $(grep -i probeonsets "${beh%.tsv}.json")"
  start="$(sed -n 's/^ *"RunStartMonotonicClock": \([0-9.e+]*\),*$/\1/p' "${beh%.tsv}.json")"
  [ -n "$start" ] || fail "the sidecar has no run start on the monotonic clock"
  head -1 "$beh" | tr '\t' '\n' | tail -1 | grep -qx refreshes_late || fail "no refreshes_late column"
  awk -F'\t' 'NR > 1 { print $2, $NF }' "$beh" >"$work/trial_onsets.txt"
  [ -s "$work/trial_onsets.txt" ] || fail "the trial table has no trials"
  paste -d' ' "$work/trial_onsets.txt" <(cut -d' ' -f3,5 "$work/presented.txt" | head -n "$(wc -l <"$work/trial_onsets.txt")") |
    awk -v start="$start" '{ d = $1 - ($3 - start); if (d < 0) d = -d
                              if (d > 0.001 || $2 != $4) { print "trial " NR ": onset " $1 ", late " $2 "; presented " $3 - start ", late " $4; bad = 1 } }
                            END { exit bad }' >"$work/onsets.log" ||
    fail "trial onsets are not the presented completions"
}

/*
 * Pairs the run's probe records with the presented onsets in order and, only when all of them fit,
 * overwrites the records' times. The check finishes before the first write, so a mismatch leaves
 * the event list as it was and is noted in `presented` alone. The log line reads that outcome, so
 * it is made after the onsets are put in.
 */
#include "recording/presented_event_times.h"

#include <cmath>

namespace dualtask {

namespace {

// The margin absorbs rounding between Extended and double: 12.5 matches 12.5000000005 but not
// 12.500000002.
bool SameTime(double a, Extended b) {
  return std::fabs(a - static_cast<double>(b)) <= 1e-9;
}

// The check and the replacement both select records with this test, which keeps their indexes in
// step.
bool IsProbeOnset(const EventRecord& e) {
  return e.kind == '2' && e.probe.digit > 0;
}

}  // namespace

std::string PresentedOnsetsMismatch(const EventList& events, const PresentedOnsets& presented) {
  std::size_t index = 0;
  // Records count from 1, so the last one is records[count].
  for (uint32_t k = 1; k <= events.count; ++k) {
    const EventRecord& e = events.records[k];
    if (!IsProbeOnset(e)) continue;
    if (index == presented.probes.size()) {
      return "the run has more probes than presented onsets (" +
             std::to_string(presented.probes.size()) + ")";
    }
    // The index moves on here, so a mismatch at probes[0] is reported as onset 1.
    const PresentedProbe& p = presented.probes[index++];
    if (p.digit != e.probe.digit ||
        !(SameTime(p.refresh_onset_s, e.time) || SameTime(p.onset_s, e.time))) {
      return "presented onset " + std::to_string(index) + " is not the run's probe " +
             std::to_string(index);
    }
  }
  if (index != presented.probes.size()) {
    return "the run has fewer probes (" + std::to_string(index) + ") than presented onsets (" +
           std::to_string(presented.probes.size()) + ")";
  }
  return {};
}

void PutPresentedOnsetsIntoEvents(EventList& events, PresentedOnsets& presented) {
  if (!presented.presented) return;
  if (std::string why = PresentedOnsetsMismatch(events, presented); !why.empty()) {
    // With the flag cleared, a second call returns at once and the reason stays.
    presented.presented = false;
    presented.refresh_onsets_because = std::move(why);
    return;
  }
  std::size_t index = 0;
  for (uint32_t k = 1; k <= events.count; ++k) {
    EventRecord& e = events.records[k];
    // The check found exactly one onset for each probe record, so the index stays within `probes`.
    if (IsProbeOnset(e)) e.time = presented.probes[index++].onset_s;
  }
}

std::string ProbeOnsetsLine(const PresentedOnsets& presented) {
  if (presented.presented) {
    return "Probe onsets: the presented frames' completions, in every result file (" +
           std::to_string(presented.probes.size()) + " probes)";
  }
  if (presented.refresh_onsets_because.empty()) return {};
  return "Probe onsets: the refresh events, although the frames were presented: " +
         presented.refresh_onsets_because;
}

}  // namespace dualtask

#pragma once

#include <cstdint>
#include <functional>

#include "core/date_time.h"
#include "core/extended.h"
#include "core/host.h"
#include "recording/event_list.h"
#include "recording/onset_observer.h"
#include "recording/presented_event_times.h"

namespace dualtask {

// The tracking samples a summary ('U') or an error ('E') carries: every update's offset since the
// previous one.
struct DeviationSums {
  uint16_t samples = 0;
  double sum = 0;
  double abs_sum = 0;
  double square_sum = 0;
};

// Fills the run's event list: each event numbered in the order it happened and handed on once its
// record is complete, the deviation sums the tracking summaries carry, and the question a full
// list asks. It knows nothing of the tasks: the counts a record carries are handed in.
class EventRecorder {
 public:
  struct Links {
    Host* host = nullptr;
    // The wall clock (local time).
    std::function<DateTime()> now;
    // Learns of the run's start and end; none: nobody.
    OnsetObserver* onsets = nullptr;
    // Called once each record is complete (the journal takes it from the list's last slot).
    std::function<void()> recorded;
    // The full list's question is about to open: what is recorded while it shows (keys typed
    // meanwhile) goes by the clock, not by the event being handled.
    std::function<void()> question_opens;
  };

  // `list` outlives the recorder; `stop_requested` is the session's stop, which a full list's
  // question sets and which keeps it from asking again.
  EventRecorder(EventList& list, bool& stop_requested, Links links);

  // A new run: the count and the deviation sums start again (the records' contents stay as they
  // were).
  void Reset();
  // The next slot, stamped with `kind` and `seconds`. A full list asks once whether to stop and
  // then overwrites its last record.
  EventRecord& NewEvent(char kind, Extended seconds);

  // 'S', with the wall clock, the run-start onset and the log's start lines.
  void SessionStart(Extended seconds, bool exercise, int32_t maximum_deviation);
  // 'F', with the wall clock and the run-end onset.
  void SessionEnd(Extended seconds, bool exercise);
  // '2' with the digit shown; Probe(0, ...) is the probe hidden.
  void Probe(int32_t digit, Extended seconds);
  // 'K': an answer's character and whether it counted.
  void Key(char character, bool valid, Extended seconds);
  // 'R': `result` as the trial left it; the wall clock is filled in here.
  void TrialResult(const ResultPayload& result, Extended seconds);
  // 'M': a remembered movement.
  void Movement(int32_t cursor_offset, int32_t input_offset, Extended seconds);
  // 'E' or 'U' with the counts of `counts` (seconds elapsed, errors, trials); the wall clock and
  // the deviation sums are filled in here, and the sums start again after it.
  void TrackingEvent(char kind, const TrackingPayload& counts, Extended seconds);
  // One update's offset joins the sums of the next tracking event.
  void AccumulateDeviation(double deviation);

  const EventList& list() const { return list_; }
  // After the run: the probe records take their presented onsets.
  void PutPresentedOnsets(PresentedOnsets& presented) {
    PutPresentedOnsetsIntoEvents(list_, presented);
  }
  DateTime session_start_time() const { return session_start_time_; }
  const DeviationSums& deviation() const { return deviation_; }

 private:
  EventList& list_;
  bool& stop_requested_;
  Links links_;
  // The full-list question is open: events recorded meanwhile overwrite the last record without
  // asking again.
  bool question_open_ = false;
  DateTime session_start_time_ = 0;
  DeviationSums deviation_;
};

}  // namespace dualtask

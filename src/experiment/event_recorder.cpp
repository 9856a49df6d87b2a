/*
 * Turns what happens in a run into records of a shared list. Each recording method takes a slot
 * from NewEvent, fills in the payload that belongs to its kind and only then calls `recorded`, so
 * the listener never gets a half-filled record. Deviations gather between tracking events and
 * leave with the next one. The lock covers the list's count, not the writing of a record.
 */
#include "experiment/event_recorder.h"

#include <cmath>
#include <string>
#include <utility>

#include "core/log.h"
#include "recording/number_format.h"

namespace dualtask {

EventRecorder::EventRecorder(EventList& list, bool& stop_requested, Links links)
    : list_(list), stop_requested_(stop_requested), links_(std::move(links)) {}

void EventRecorder::Reset() {
  deviation_ = DeviationSums{};
  std::lock_guard<std::mutex> guard(list_.lock);
  list_.count = 0;
}

// Slots count from 1: after Reset the first event raises the count to 1 and goes into records[1].
// On a full list the count stays at kMaximumEventCount, so `number` names the last slot again.
// Answering No leaves the stop flag unset, so the next event asks again.
EventRecord& EventRecorder::NewEvent(char kind, Extended seconds) {
  bool full = false;
  uint16_t number = 0;
  {
    std::lock_guard<std::mutex> guard(list_.lock);
    if (list_.count < kMaximumEventCount) {
      ++list_.count;
    } else {
      full = true;
    }
    number = list_.count;
  }
  // The question is asked outside the lock and only once at a time: a key typed while the box is
  // open records its event (overwriting the last record) instead of opening a second box or
  // waiting for a lock this same thread holds.
  if (full && !stop_requested_ && !question_open_) {
    question_open_ = true;
    // Must run before the box opens: the window's handler drops the time of the event being
    // handled, so keys typed meanwhile get the running clock.
    if (links_.question_opens) links_.question_opens();
    const MessageResult answer =
        links_.host->ShowMessage("No more events. Stop?", "Dual task error",
                                 MessageKind::Confirmation, MessageButtons::YesNo);
    question_open_ = false;
    if (answer == MessageResult::Yes) stop_requested_ = true;
  }
  EventRecord& record = list_.records[number];
  record.time = seconds;
  record.kind = kind;
  return record;
}

void EventRecorder::SessionStart(Extended seconds, bool exercise, int32_t maximum_deviation) {
  session_start_time_ = links_.now();
  NewEvent('S', seconds).wall = WallClockPayload{session_start_time_};
  links_.recorded();
  NoteOnset(links_.onsets,
            {.kind = OnsetKind::kRunStart, .seconds = seconds, .exercise = exercise});
  AddLogLine("Dual task session started at " + FormatShortDate(session_start_time_) + ", " +
             FormatClock(session_start_time_));
  AddLogLine("Maximum deviation: " + std::to_string(maximum_deviation) + ".");
}

void EventRecorder::SessionEnd(Extended seconds, bool exercise) {
  // Read before NewEvent, which may wait on the full-list question; the wait would otherwise be
  // added to the end time.
  const DateTime now = links_.now();
  NewEvent('F', seconds).wall = WallClockPayload{now};
  links_.recorded();
  NoteOnset(links_.onsets, {.kind = OnsetKind::kRunEnd, .seconds = seconds, .exercise = exercise});
}

void EventRecorder::Probe(int32_t digit, Extended seconds) {
  NewEvent('2', seconds).probe = ProbePayload{digit};
  links_.recorded();
}

void EventRecorder::Key(char character, bool valid, Extended seconds) {
  NewEvent('K', seconds).key = KeyPayload{character, valid};
  links_.recorded();
}

void EventRecorder::Movement(int32_t cursor_offset, int32_t input_offset, Extended seconds) {
  NewEvent('M', seconds).movement = MovementPayload{cursor_offset, input_offset};
  links_.recorded();
}

void EventRecorder::TrialResult(const ResultPayload& result, Extended seconds) {
  EventRecord& record = NewEvent('R', seconds);
  // The caller's result is const, so the wall clock goes into a copy.
  ResultPayload payload = result;
  payload.wall_clock = links_.now();
  record.result = payload;
  links_.recorded();
}

void EventRecorder::TrackingEvent(char kind, const TrackingPayload& counts, Extended seconds) {
  const DateTime now = links_.now();
  EventRecord& record = NewEvent(kind, seconds);
  TrackingPayload payload = counts;
  payload.wall_clock = now;
  payload.samples = deviation_.samples;
  payload.sum = deviation_.sum;
  payload.abs_sum = deviation_.abs_sum;
  payload.square_sum = deviation_.square_sum;
  record.tracking = payload;
  links_.recorded();
  deviation_ = DeviationSums{};
}

// Opposite offsets cancel in `sum` but not in the other two: 3 then -5 gives 2 samples, sum -2,
// abs_sum 8 and square_sum 34.
void EventRecorder::AccumulateDeviation(double deviation) {
  ++deviation_.samples;
  deviation_.sum += deviation;
  deviation_.abs_sum += std::fabs(deviation);
  deviation_.square_sum += deviation * deviation;
}

}  // namespace dualtask

/*
 * Turns what happens in a run into numbered records of the shared event list. The Record methods
 * take a slot from NewEvent, fill the payload that belongs to the kind, and only then publish the
 * event to the journal, which would otherwise get an unfinished record. AccumulateDeviation
 * gathers tracking sums between events, and RecordTrackingEvent stores them and starts them again
 * from zero.
 */
#include <cmath>
#include <string>

#include "experiment/form1.h"
#include "recording/journal/run_journal.h"
#include "recording/log.h"
#include "recording/number_format.h"

namespace dualtask {

void TForm1::ResetEventList() {
  // Record contents stay as they are; only the count starts again.
  std::lock_guard<std::mutex> guard(state.event_list.lock);
  state.event_list.count = 0;
}

// Reserves the next slot and sets its time and kind; the payload still holds whatever the slot had
// before, so the caller must fill it. The count is raised before it is read, so the first event
// gets slot 1. With 65534 events the next one gets slot 65535; after that the count stays put and
// further events overwrite that last slot.
EventRecord& TForm1::NewEvent(char kind, Extended seconds) {
  EventList& list = state.event_list;
  bool full = false;
  uint16_t number = 0;
  {
    std::lock_guard<std::mutex> guard(list.lock);
    if (list.count < kMaximumEventCount) {
      ++list.count;
    } else {
      full = true;
    }
    number = list.count;
  }
  // The question is asked outside the lock and only once at a time: a key typed while the box is
  // open records its event (overwriting the last record) instead of opening a second box or
  // waiting for a lock this same thread holds.
  if (full && !state.StopRequested && !full_list_question_open_) {
    full_list_question_open_ = true;
    // Keys typed while the box is open are recorded at their own time, not the refresh's.
    handled_event_seconds_ = -1;
    const MessageResult answer =
        env.host->ShowMessage("No more events. Stop?", "Dual task error", MessageKind::Confirmation,
                              MessageButtons::YesNo);
    full_list_question_open_ = false;
    if (answer == MessageResult::Yes) state.StopRequested = true;
  }
  EventRecord& record = list.records[number];
  record.time = seconds;
  record.kind = kind;
  return record;
}

void TForm1::RecordSessionStart(Extended seconds) {
  state.SessionStartTime = env.now();
  NewEvent('S', seconds).wall = WallClockPayload{state.SessionStartTime};
  journal_.PublishLastEvent(*this);
  NoteOnset(env.onsets, {.kind = OnsetKind::kRunStart, .seconds = seconds, .exercise = Exercise});
  AddLogLine("Dual task session started at " + FormatShortDate(state.SessionStartTime) + ", " +
             FormatClock(state.SessionStartTime));
  AddLogLine("Maximum deviation: " + std::to_string(state.MaximumDeviation) + ".");
}

void TForm1::RecordSessionEnd(Extended seconds) {
  const DateTime now = env.now();
  NewEvent('F', seconds).wall = WallClockPayload{now};
  journal_.PublishLastEvent(*this);
  NoteOnset(env.onsets, {.kind = OnsetKind::kRunEnd, .seconds = seconds, .exercise = Exercise});
}

void TForm1::RecordProbe(int32_t digit, Extended seconds) {
  NewEvent('2', seconds).probe = ProbePayload{digit};
  journal_.PublishLastEvent(*this);
}

void TForm1::RecordProbeHidden(Extended seconds) {
  // Hiding is recorded as a probe event too, told apart by the digit 0.
  RecordProbe(0, seconds);
}

void TForm1::RecordKey(char character, bool valid, Extended seconds) {
  NewEvent('K', seconds).key = KeyPayload{character, valid};
  journal_.PublishLastEvent(*this);
}

void TForm1::RecordMovement(int32_t cursor_offset, int32_t input_offset, Extended seconds) {
  NewEvent('M', seconds).movement = MovementPayload{cursor_offset, input_offset};
  journal_.PublishLastEvent(*this);
}

void TForm1::RecordTrialResult(int32_t trial_number, int32_t answer_class,
                               int32_t nominal_score_so_far, int32_t score, Extended seconds) {
  EventRecord& record = NewEvent('R', seconds);
  ResultPayload payload{};
  // Read after NewEvent, so if the full-list question was shown, this is the time after it was
  // answered.
  payload.wall_clock = env.now();
  payload.trial_number = trial_number;
  payload.answer_class = answer_class;
  payload.nominal_score_so_far = nominal_score_so_far;
  payload.score = score;
  // With 5 hits and 3 correct rejections right is 8; with 1 incorrect, 2 missing and no false
  // alarms wrong is 3.
  payload.right = state.HitCount + state.CorrectRejectionCount;
  payload.wrong = state.IncorrectCount + state.MissingCount + state.FalseAlarmCount;
  payload.tracking_errors = static_cast<int32_t>(state.TrackingErrors);
  record.result = payload;
  journal_.PublishLastEvent(*this);
}

void TForm1::RecordTrackingEvent(char kind, uint32_t tracking_errors, int32_t memory_errors,
                                 int32_t trials_done, Extended seconds) {
  // Taken before NewEvent, so that time spent on the full-list question does not shift the wall
  // clock of this event.
  const DateTime now = env.now();
  EventRecord& record = NewEvent(kind, seconds);
  TrackingPayload payload{};
  payload.seconds_elapsed = static_cast<uint32_t>(state.SecondsElapsed);
  payload.wall_clock = now;
  payload.tracking_errors = static_cast<int32_t>(tracking_errors);
  payload.memory_errors = memory_errors;
  payload.trials_done = trials_done;
  payload.samples = state.DeviationSamples;
  payload.sum = state.DeviationSum;
  payload.abs_sum = state.DeviationAbsSum;
  payload.square_sum = state.DeviationSquareSum;
  record.tracking = payload;
  journal_.PublishLastEvent(*this);
  // Cleared only after the payload has its copy, so the next tracking event covers just the
  // samples that follow this one.
  state.DeviationSamples = 0;
  state.DeviationSum = 0;
  state.DeviationAbsSum = 0;
  state.DeviationSquareSum = 0;
}

// Deviations of -2 and 3 give 2 samples, a sum of 1, an absolute sum of 5 and a square sum of 13,
// enough for a mean and a spread without keeping the samples.
void TForm1::AccumulateDeviation(double deviation) {
  ++state.DeviationSamples;
  state.DeviationSum += deviation;
  state.DeviationAbsSum += std::fabs(deviation);
  state.DeviationSquareSum += deviation * deviation;
}

}  // namespace dualtask

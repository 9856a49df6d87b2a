#include "experiment/tracking.h"

#include <charconv>
#include <cmath>
#include <string>
#include <utility>

#include "core/log.h"
#include "experiment/tracking_math.h"
#include "params/value_ranges.h"
#include "recording/number_format.h"
#include "sound/direct_sound_interface.h"

namespace dualtask {

Tracking::Tracking(Links links) : links_(std::move(links)) {}

void Tracking::StartRun(const TrackingPace& run_pace, bool remember_movements) {
  pace = run_pace;
  remember_movements_ = remember_movements;
  cursor.restart = true;
  errors = TrackingErrors{};
  // Refresh events counted after the previous run's last update belong to no update of this run;
  // carried over, they would register a false "Erroneous video event count" at its first update.
  updates = UpdateCount{};
}

void Tracking::ConfinePointer(int32_t left, int32_t width, int32_t bottom_line) {
  Host& host = *links_.host;
  cursor.bottom_line = bottom_line;
  // The pointer may move along one screen line only. Pointer positions are the window's client
  // coordinates moved by the window's place on the screen (client and window coincide without a
  // border, which is how sessions are run).
  cursor.pointer_clip = ScreenRect{left, bottom_line, left + width, bottom_line};
  const ScreenRect inclusive{left, bottom_line, left + width - 1, bottom_line};
  host.ClipPointer(&inclusive);
  cursor.pointer_centre_x = links_.view->top_mark.width / 2 + cursor.centre_x;
  cursor.pointer_x = cursor.pointer_centre_x;
  cursor.previous_input = 0;
  host.SetPointerPos(left + cursor.pointer_centre_x, bottom_line);
}

bool Tracking::Update(Extended t) {
  TaskView& view = *links_.view;
  if (cursor.restart) {
    // The cursor restarts one pixel beside the centre with the pointer on its middle; no step,
    // no timing check and no sound in this update.
    cursor.restart = false;
    cursor.pointer_centre_x = view.top_mark.width / 2 + cursor.centre_x;
    cursor.pointer_x = cursor.pointer_centre_x;
    cursor.previous_input = 0;
    links_.host->SetPointerPos(cursor.pointer_clip.left + cursor.pointer_centre_x,
                               cursor.pointer_clip.top);
    cursor.offset = links_.random->Below(2) == 0 ? -1 : 1;
    view.cursor.left = cursor.centre_x + RoundOffset(cursor.offset);
  } else {
    StepCursor(t);
    const Extended r = (t - updates.last_time) * pace.updates_per_second;
    if (!(std::fabs(r - 1) <= 0.05L)) {
      AddLogLine("Extreme accuracy " + FormatGeneral(r) + " on update #" +
                 std::to_string(updates.number));
    }
  }
  updates.last_time = t;
  ++updates.in_second;
  links_.recorder->AccumulateDeviation(static_cast<double>(cursor.offset));

  if (updates.in_second < pace.updates_per_second) return false;
  ++updates.seconds_elapsed;
  // The hidden label's caption is short enough to stay in the string's own buffer.
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, updates.seconds_elapsed).ptr;
  view.info.caption.assign(digits, end);
  updates.in_second = 0;
  RecordTrackingEvent('U', links_.elapsed());
  return true;
}

void Tracking::StepCursor(Extended t) {
  const int32_t u = cursor.pointer_x - cursor.pointer_centre_x;
  const double d =
      TrackingIncrement(cursor.offset, cursor.previous_input + u, pace.gain, pace.step_factor);
  cursor.previous_input = u;
  cursor.offset += d;

  if (ReachedBoundary(cursor.offset, cursor.maximum_deviation)) {
    cursor.restart = true;
    cursor.offset = cursor.offset > 0 ? cursor.maximum_deviation : -cursor.maximum_deviation;
    ++errors.count;
    // The interval joins the sums before the error is recorded, so that every counter a recorded
    // event is journaled with already holds that event.
    const Extended interval = t - errors.last_error_time;
    errors.inter_error_sum += interval;
    errors.inter_error_square_sum += interval * interval;
    errors.last_error_time = t;
    const Extended error_time = links_.elapsed();
    RecordTrackingEvent('E', error_time);
    NoteOnset(
        links_.onsets,
        {.kind = OnsetKind::kBoundaryError, .seconds = error_time, .exercise = *links_.exercise});
  }

  const int32_t rounded = RoundOffset(cursor.offset);
  links_.view->cursor.left = cursor.centre_x + rounded;
  if (cursor.restart) PlayErrorFeedback();
  if (remember_movements_) links_.recorder->Movement(rounded, u, links_.elapsed());
}

void Tracking::RecordTrackingEvent(char kind, Extended seconds) {
  TrackingPayload counts{};
  counts.seconds_elapsed = static_cast<uint32_t>(updates.seconds_elapsed);
  counts.tracking_errors = static_cast<int32_t>(errors.count);
  counts.memory_errors = links_.answers->memory_errors;
  counts.trials_done = links_.answers->trials_done;
  links_.recorder->TrackingEvent(kind, counts, seconds);
}

void Tracking::CheckRefreshCount(int32_t periods_left) {
  if (updates.refreshes_since_update != 2) {
    RegisterError("Erroneous video event count " + std::to_string(updates.refreshes_since_update) +
                  " on update #" + std::to_string(updates.number));
  }
  updates.refreshes_since_update = 0;
  if (periods_left < 0) RegisterError("Periods left negative!");
}

std::string TrackingValueProblem(double lambda, double gain) {
  if (std::string problem = params::RangeProblem(params::keys::kDualTaskLambda, lambda);
      !problem.empty()) {
    return problem;
  }
  return params::RangeProblem(params::keys::kDualTaskGain, gain);
}

void Tracking::PlayErrorFeedback() {
  if (error_sound != nullptr) {
    sound::PlayErrorSound(error_sound);
  } else if (error_tone != nullptr) {
    sound::PlayErrorSound(error_tone);
  } else {
    links_.host->Beep(1000, 20);
  }
}

}  // namespace dualtask

#include <charconv>
#include <cmath>
#include <string>
#include <utility>

#include "experiment/form1.h"
#include "experiment/handler_guard.h"
#include "experiment/tracking_math.h"
#include "params/value_ranges.h"
#include "recording/log.h"
#include "recording/number_format.h"
#include "sound/direct_sound_interface.h"

namespace dualtask {

void TForm1::FormMouseMove(int32_t x, int32_t /*y*/) {
  state.MouseX = x;
}

void TForm1::HPVideoTimer1HighPrecisionUpdate(int32_t periods_left) {
  RunHandler(env.host, [&] {
    if (!InputEnabled) return;
    ++state.UpdateNumber;
    TrackingUpdate(Elapsed());
    if (state.VideoEventsSinceUpdate != 2) {
      RegisterError("Erroneous video event count " + std::to_string(state.VideoEventsSinceUpdate) +
                    " on update #" + std::to_string(state.UpdateNumber));
    }
    state.VideoEventsSinceUpdate = 0;
    if (periods_left < 0) RegisterError("Periods left negative!");
  });
}

void TForm1::TrackingUpdate(Extended t) {
  if (state.RestartTracking) {
    // The cursor restarts one pixel beside the centre with the pointer on its middle; no step,
    // no timing check and no sound in this update.
    state.RestartTracking = false;
    state.MouseCentreX = shpTop.width / 2 + state.CentreX;
    state.MouseX = state.MouseCentreX;
    state.PreviousInput = 0;
    env.host->SetPointerPos(Left + state.MouseCentreX, state.PointerClipRect.top);
    state.CursorOffset = RandomBelow(2) == 0 ? -1 : 1;
    shpCursor.left = state.CentreX + RoundOffset(state.CursorOffset);
  } else {
    StepCursor(t);
    const Extended r = (t - state.LastUpdateTime) * state.UpdatesPerSecond;
    if (!(std::fabs(r - 1) <= 0.05L)) {
      AddLogLine("Extreme accuracy " + FormatGeneral(r) + " on update #" +
                 std::to_string(state.UpdateNumber));
    }
  }
  state.LastUpdateTime = t;
  ++state.UpdatesInSecond;
  AccumulateDeviation(static_cast<double>(state.CursorOffset));

  if (state.UpdatesInSecond >= state.UpdatesPerSecond) {
    ++state.SecondsElapsed;
    // The hidden label's caption is short enough to stay in the string's own buffer.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, state.SecondsElapsed).ptr;
    lblInfo.caption.assign(digits, end);
    state.UpdatesInSecond = 0;
    RecordTrackingEvent('U', state.TrackingErrors, state.MemoryErrors, state.TrialsDone, Elapsed());
    // Never clears a stop that Escape or a full event list requested earlier.
    if (state.SecondsElapsed >= CurrentRunDuration()) {
      state.StopRequested = true;
    } else {
      UpdateScore();
    }
  }
  WindowChanged();
}

void TForm1::StepCursor(Extended t) {
  const int32_t u = state.MouseX - state.MouseCentreX;
  const double d =
      TrackingIncrement(state.CursorOffset, state.PreviousInput + u, state.Gain, state.StepFactor);
  state.PreviousInput = u;
  state.CursorOffset += d;

  if (ReachedBoundary(state.CursorOffset, state.MaximumDeviation)) {
    state.RestartTracking = true;
    state.CursorOffset = state.CursorOffset > 0 ? state.MaximumDeviation : -state.MaximumDeviation;
    ++state.TrackingErrors;
    // The interval joins the sums before the error is recorded, so that every counter a recorded
    // event is journaled with already holds that event.
    const Extended interval = t - state.LastErrorTime;
    state.InterErrorSum += interval;
    state.InterErrorSquareSum += interval * interval;
    state.LastErrorTime = t;
    const Extended error_time = Elapsed();
    RecordTrackingEvent('E', state.TrackingErrors, state.MemoryErrors, state.TrialsDone, error_time);
    NoteOnset(env.onsets,
              {.kind = OnsetKind::kBoundaryError, .seconds = error_time, .exercise = Exercise});
  }

  const int32_t rounded = RoundOffset(state.CursorOffset);
  shpCursor.left = state.CentreX + rounded;
  if (state.RestartTracking) PlayErrorFeedback();
  if (RememberMovements) RecordMovement(rounded, u, Elapsed());
}

std::string TrackingValueProblem(double lambda, double gain) {
  if (std::string problem = params::RangeProblem(params::keys::kDualTaskLambda, lambda);
      !problem.empty()) {
    return problem;
  }
  return params::RangeProblem(params::keys::kDualTaskGain, gain);
}

void TForm1::PlayErrorFeedback() {
  if (state.ErrorSound != nullptr) {
    PlayErrorSound(state.ErrorSound);
  } else if (error_tone_ != nullptr) {
    PlayErrorSound(error_tone_);
  } else {
    env.host->Beep(1000, 20);
  }
}

}  // namespace dualtask

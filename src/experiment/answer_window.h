#pragma once

#include <cstdint>

namespace dualtask {

// Whether the trial's answer window is open in the trial's present phase: during the answer phase,
// and during the probe's last refreshes (from `earliest_answer_countdown` down).
inline bool AnswerWindowOpen(bool answer_phase, bool probe_phase, int32_t phase_countdown,
                             int32_t earliest_answer_countdown) {
  return answer_phase || (probe_phase && phase_countdown <= earliest_answer_countdown);
}

// When the current trial's answer window opened, so that an answer counts by when it was pressed
// rather than by when it was handled: a press stamped before the refresh that opened the window,
// but handled after it, is early.
class AnswerWindow {
 public:
  // After each refresh's step of the trial, with the refresh's time on the run clock.
  void Refreshed(bool open_now, double refresh_seconds) {
    if (open_now && !open_) opened_at_ = refresh_seconds;
    open_ = open_now;
  }
  // An answer handled now and pressed at `pressed_seconds`. Unstamped answers (pressed when
  // handled) are judged by the window's state alone.
  bool Counts(bool open_now, bool stamped, double pressed_seconds) const {
    return open_now && (!stamped || !open_ || pressed_seconds >= opened_at_);
  }

 private:
  bool open_ = false;
  double opened_at_ = 0;
};

}  // namespace dualtask

/*
 * Accepts answers throughout the answer phase, and in the probe phase once the countdown has
 * fallen to earliest_answer_countdown.
 */
#include "memsearch/answer_window.h"

#include "experiment/session_state.h"

namespace dualtask {

bool AnswerWindowOpen(int32_t trial_phase, int32_t phase_countdown,
                      int32_t earliest_answer_countdown) {
  return trial_phase == kPhaseAnswer ||
         (trial_phase == kPhaseProbe && phase_countdown <= earliest_answer_countdown);
}

}  // namespace dualtask

/*
 * Runs the memory search trials on a countdown of display refreshes. Each video timer event lowers
 * PhaseCountdown by one, and at zero the method for the present phase sets up the next one: probe,
 * answer, feedback, pause, then a new probe. These methods set the new length last; until then the
 * countdown is 0 and AdvanceMemorySearch does nothing.
 */
#include <algorithm>

#include "experiment/form1.h"
#include "experiment/handler_guard.h"
#include "memsearch/answer_window.h"
#include "memsearch/phase_lengths.h"

namespace dualtask {

std::array<int32_t, 4> TForm1::ChooseMemorySet() {
  // Without a clock_seed the seed is 0, so the generator starts from the same state each time.
  random_.seed(env.clock_seed ? env.clock_seed() : 0);
  std::array<int32_t, 4> digits{};
  for (std::size_t i = 0; i < digits.size(); ++i) {
    int32_t digit = 0;
    // Draws again while the digit is among the i already placed; with nine digits for four places
    // a free one always remains.
    do {
      digit = RandomBelow(9) + 1;
    } while (std::find(digits.begin(), digits.begin() + i, digit) != digits.begin() + i);
    digits[i] = digit;
  }
  return digits;
}

void TForm1::HPVideoTimer1HighPrecisionVideoTimer(Extended seconds) {
  RunHandler(env.host, [&] {
    ++state.VideoEventsSinceUpdate;
    AdvanceMemorySearch();
    // Comes after the trial's step, so that the window is judged by the phase this refresh led to.
    // A negative refresh time is replaced by the run clock's present time.
    state.AnswerTiming.Refreshed(
        AnswerWindowOpen(state.TrialPhase == kPhaseAnswer, state.TrialPhase == kPhaseProbe,
                         state.PhaseCountdown, state.EarliestAnswerCountdown),
        seconds >= 0 ? static_cast<double>(seconds) : Elapsed());
  });
}

void TForm1::AdvanceMemorySearch() {
  if (state.PhaseCountdown <= 0) return;
  // A length of 3 goes 2, 1, 0 and ends its phase on the third refresh.
  if (--state.PhaseCountdown > 0) return;
  switch (state.TrialPhase) {
    case kPhaseProbe:
      HideProbe();
      break;
    case kPhaseAnswer:
      CloseAnswerWindow();
      break;
    case kPhaseFeedback:
      EndFeedback();
      break;
    case kPhasePause:
      PresentProbe();
      break;
    default:
      break;
  }
}

void TForm1::PresentProbe() {
  lblResponseMemorySearchTask.visible = false;
  state.PhaseCountdown = 0;
  // A requested stop takes effect here, between trials, after the previous trial's answer window
  // and feedback have ended. The countdown stays 0, so no further phase follows.
  if (state.StopRequested) {
    WindowChanged();
    StopRun();
    return;
  }
  state.ProbeDigit = RandomBelow(9) + 1;
  lblDigit.caption.assign(1, static_cast<char>('0' + state.ProbeDigit));
  state.TrialPhase = kPhaseProbe;
  // Every trial starts as a miss, the class it is registered with if no answer comes.
  state.TrialClass = kMiss2;
  lblDigit.visible = true;
  WindowChanged();
  // Read once after the display change, so that the recorded probe and the noted onset carry the
  // same time.
  const Extended onset = Elapsed();
  RecordProbe(state.ProbeDigit, onset);
  NoteOnset(env.onsets, {.kind = OnsetKind::kProbe,
                         .seconds = onset,
                         .exercise = Exercise,
                         .digit = state.ProbeDigit,
                         .in_memory_set = std::find(state.MemorySet.begin(), state.MemorySet.end(),
                                                    state.ProbeDigit) != state.MemorySet.end()});
  state.PhaseCountdown = PhaseLengthsFor(state.RefreshRate).probe;
}

void TForm1::HideProbe() {
  state.PhaseCountdown = 0;
  state.TrialPhase = kPhaseAnswer;
  lblDigit.visible = false;
  WindowChanged();
  RecordProbeHidden(Elapsed());
  state.PhaseCountdown = PhaseLengthsFor(state.RefreshRate).answer;
}

void TForm1::CloseAnswerWindow() {
  state.PhaseCountdown = 0;
  // Only an unanswered trial is registered here; for an answered one the flag is cleared so that
  // the next trial starts unanswered.
  if (!state.TrialAnswered) {
    // TrialClass is still 0: the trial counts as missed.
    RegisterTrialResult();
  } else {
    state.TrialAnswered = false;
  }
  state.TrialPhase = kPhaseFeedback;
  ShowFeedback();
  state.PhaseCountdown = PhaseLengthsFor(state.RefreshRate).feedback;
}

void TForm1::ShowFeedback() {
  // Correct answers show no text, but the feedback phase still lasts its full length.
  if (state.TrialClass == kHit || state.TrialClass == kCorrectRejection) return;
  lblResponseMemorySearchTask.caption = state.TrialClass == kMiss2 ? "SNELLER" : "FOUT";
  lblResponseMemorySearchTask.visible = true;
  WindowChanged();
  NoteOnset(env.onsets,
            {.kind = OnsetKind::kFeedbackStart, .seconds = Elapsed(), .exercise = Exercise});
}

void TForm1::EndFeedback() {
  state.PhaseCountdown = 0;
  // Remembered before the label is hidden, so that a feedback end is noted only when a text was
  // showing.
  const bool feedback_shown = lblResponseMemorySearchTask.visible;
  lblResponseMemorySearchTask.visible = false;
  WindowChanged();
  if (feedback_shown) {
    NoteOnset(env.onsets,
              {.kind = OnsetKind::kFeedbackEnd, .seconds = Elapsed(), .exercise = Exercise});
  }
  state.TrialPhase = kPhasePause;
  state.PhaseCountdown = PhaseLengthsFor(state.RefreshRate).pause;
}

}  // namespace dualtask

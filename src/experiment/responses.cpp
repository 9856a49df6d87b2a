/*
 * Turns a response code into a trial's outcome. OnResponse passes the code to ProcessKey, which
 * records it, decides whether it may count, and lets ClassifyAnswer pick the class that
 * RegisterTrialResult then tallies and records. They share the trial state: the class kMiss2
 * stands for no answer yet, so the first valid key closes the trial to later ones.
 */
#include "experiment/form1.h"
#include "experiment/handler_guard.h"

namespace dualtask {

void TForm1::OnResponse(char code) {
  RunHandler(env.host, [&] {
    if (InputEnabled) ProcessKey(code);
  });
}

// Escape ends a run at the next trial start; outside a run it does nothing, and it is never an
// answer.
void TForm1::OnStopRequest() {
  RunHandler(env.host, [&] {
    if (InputEnabled && HPVideoTimer1->Enabled()) state.StopRequested = true;
  });
}

void TForm1::ProcessKey(char code) {
  // Smaller countdowns are later: with EarliestAnswerCountdown at 50, a probe-phase key at 60 is
  // recorded but does not count, while one at 50 does.
  const bool valid =
      state.TrialClass == kMiss2 &&
      (state.TrialPhase == kPhaseAnswer ||
       (state.TrialPhase == kPhaseProbe && state.PhaseCountdown <= state.EarliestAnswerCountdown));
  RecordKey(code, valid, Elapsed());
  if (!valid) return;
  // Every other valid code, a letter included, counts as no.
  const bool yes = code == ResponseInput::kYes || code == '.';
  state.TrialClass = ClassifyAnswer(yes);
  RegisterTrialResult();
  if (state.TrialPhase == kPhaseProbe) HideProbe();
}

int32_t TForm1::ClassifyAnswer(bool yes) {
  state.TrialAnswered = true;
  bool member = false;
  for (const int32_t digit : state.MemorySet) member = member || digit == state.ProbeDigit;
  if (yes) return member ? kHit : kFalseAlarm;
  return member ? kMiss1 : kCorrectRejection;
}

void TForm1::RegisterTrialResult() {
  ++state.TrialsDone;
  switch (state.TrialClass) {
    case kMiss2:
      ++state.MissingCount;
      break;
    case kHit:
      ++state.HitCount;
      break;
    case kCorrectRejection:
      ++state.CorrectRejectionCount;
      break;
    case kFalseAlarm:
      ++state.FalseAlarmCount;
      break;
    case kMiss1:
      ++state.IncorrectCount;
      break;
    default:
      ++state.UnclassifiedCount;
      break;
  }
  // Unanswered and unclassified trials are errors too.
  if (state.TrialClass != kHit && state.TrialClass != kCorrectRejection) ++state.MemoryErrors;
  const double seconds = Elapsed();
  RecordTrialResult(state.TrialsDone, state.TrialClass, state.NominalScoreSoFar, ComputeScore(),
                    seconds);
}

}  // namespace dualtask

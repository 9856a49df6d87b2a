#include "experiment/form1.h"
#include "experiment/handler_guard.h"
#include "input/response_stamp.h"
#include "memsearch/answer_window.h"

namespace dualtask {

namespace {
constexpr uint16_t kVirtualKeyLeft = 37;
constexpr uint16_t kVirtualKeyDown = 40;
constexpr char kEscape = 27;
constexpr char kNo = '<';
constexpr char kYes = '>';
}  // namespace

void TForm1::FormKeyDown(uint16_t virtual_key, ResponseStamp stamp) {
  RunHandler(env.host, [&] {
    if (!InputEnabled) return;
    if (virtual_key == kVirtualKeyLeft) {
      ProcessKey(kNo, stamp);
    } else if (virtual_key == kVirtualKeyDown) {
      ProcessKey(kYes, stamp);
    }
  });
}

void TForm1::FormKeyPress(char character, ResponseStamp stamp) {
  RunHandler(env.host, [&] {
    if (!InputEnabled) return;
    if (character == kEscape) {
      // Escape ends a run at the next trial start; outside a run it does nothing, and it is
      // never an answer.
      if (HPVideoTimer1->Enabled()) state.StopRequested = true;
      return;
    }
    ProcessKey(character, stamp);
  });
}

void TForm1::MMJOY1BUTTONUP(uint32_t wparam, ResponseStamp stamp) {
  RunHandler(env.host, [&] {
    if (!InputEnabled) return;
    if ((wparam & JOY_BUTTON1CHG) != 0) {
      ProcessKey(kNo, stamp);
    } else if ((wparam & JOY_BUTTON2CHG) != 0) {
      ProcessKey(kYes, stamp);
    }
  });
}

// Either edge of a line is a response: a press and its release give two, of which at most the
// first can count.
void TForm1::ComPort1CTSChange(ResponseStamp stamp) {
  RunHandler(env.host, [&] {
    if (InputEnabled) ProcessKey(kNo, stamp);
  });
}

void TForm1::ComPort1DSRChange(ResponseStamp stamp) {
  RunHandler(env.host, [&] {
    if (InputEnabled) ProcessKey(kYes, stamp);
  });
}

// An answer is recorded at the time its input was stamped, and it is early or in time by that
// time too: a press stamped before the refresh that opened the answer window is early even when it
// is handled after it. An answer handled after the window closed does not count, whenever it was
// pressed: the trial was already scored as missed.
void TForm1::ProcessKey(char code, ResponseStamp stamp) {
  const StampedTime pressed =
      stamp.stamped ? ToRunClock(stamp, MonotonicNowNs(), Elapsed()) : StampedTime{Elapsed(), 0};
  const bool open =
      AnswerWindowOpen(state.TrialPhase == kPhaseAnswer, state.TrialPhase == kPhaseProbe,
                       state.PhaseCountdown, state.EarliestAnswerCountdown);
  const bool valid = state.TrialClass == kMiss2 &&
                     state.AnswerTiming.Counts(open, stamp.stamped, pressed.seconds);
  RecordKey(code, valid, pressed.seconds);
  const Extended t = pressed.seconds;
  const bool yes = code == kYes || code == '.';
  // The marker's delay counts from the press, not from this hand-over.
  const int64_t pressed_ns = stamp.stamped ? stamp.monotonic_ns : 0;
  if (!valid) {
    NoteOnset(env.onsets, {.kind = OnsetKind::kAnswerNotCounted,
                           .seconds = t,
                           .exercise = Exercise,
                           .yes = yes,
                           .monotonic_ns = pressed_ns});
    return;
  }
  state.TrialClass = ClassifyAnswer(yes);
  RegisterTrialResult();
  NoteOnset(env.onsets, {.kind = OnsetKind::kAnswer,
                         .seconds = t,
                         .exercise = Exercise,
                         .yes = yes,
                         .monotonic_ns = pressed_ns});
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
  if (state.TrialClass != kHit && state.TrialClass != kCorrectRejection) ++state.MemoryErrors;
  const double seconds = Elapsed();
  RecordTrialResult(state.TrialsDone, state.TrialClass, state.NominalScoreSoFar, ComputeScore(),
                    seconds);
}

}  // namespace dualtask

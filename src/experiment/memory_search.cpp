/*
 * Plays memory search trials as a cycle of probe, answer window, feedback and pause, each lasting
 * a countdown of refreshes that AdvancePhase lowers. StartRun has to come first, because the phase
 * lengths are worked out from the refresh rate it stores. Key presses enter through Answer, which
 * may score a trial while its probe is still shown; a trial nobody answered is scored when its
 * window closes. Both ways meet in RegisterTrialResult, and the shared trial record tells them
 * apart. The view, recorder, host and onset observer are reached through links_.
 */
#include "experiment/memory_search.h"

#include <algorithm>
#include <utility>

#include "experiment/response_input.h"
#include "recording/answer_classes.h"
#include "timing/phase_lengths.h"

namespace dualtask {

MemorySearch::MemorySearch(Links links) : links_(std::move(links)) {}

// Seeds the shared generator that PresentProbe also draws from, so the seed bears on the probes as
// well. The set is only returned: memory_set, which scoring reads, is not assigned here.
std::array<int32_t, 4> MemorySearch::ChooseMemorySet(uint32_t seed) {
  TaskRandom& random = *links_.random;
  random.Seed(seed);
  std::array<int32_t, 4> digits{};
  for (std::size_t i = 0; i < digits.size(); ++i) {
    int32_t digit = 0;
    do {
      // Compares with the first i digits only, as the later places still hold their initial zeros.
      // After 4 and 7, a drawn 4 is rejected and drawn again.
      digit = random.Below(9) + 1;
    } while (std::find(digits.begin(), digits.begin() + i, digit) != digits.begin() + i);
    digits[i] = digit;
  }
  return digits;
}

void MemorySearch::StartRun(uint32_t refresh_rate) {
  refresh_rate_ = refresh_rate;
  counts = AnswerCounts{};
  // Multiplying before dividing keeps the fraction: 75 Hz gives 975 / 10 = 97 refreshes, whereas
  // 13 / 10 taken first would give 75.
  trial.earliest_answer_countdown = static_cast<int32_t>(refresh_rate * 13 / 10);
}

// Returns false only when a stop was requested at the moment the next probe is due, so a trial
// under way still runs through its feedback and pause.
bool MemorySearch::AdvancePhase(bool stop_requested) {
  if (trial.countdown <= 0) return true;
  // A countdown of 3 changes phase on the third call. Zero means idle: the check above keeps it
  // from going negative or repeating a transition.
  if (--trial.countdown > 0) return true;
  switch (trial.phase) {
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
      return PresentProbe(stop_requested);
    default:
      break;
  }
  return true;
}

bool MemorySearch::AnswerWindowIsOpen() const {
  return AnswerWindowOpen(trial.phase == kPhaseAnswer, trial.phase == kPhaseProbe, trial.countdown,
                          trial.earliest_answer_countdown);
}

void MemorySearch::TimeAnswerWindow(Extended seconds) {
  answer_timing.Refreshed(AnswerWindowIsOpen(), static_cast<double>(seconds));
}

bool MemorySearch::PresentProbe(bool stop_requested) {
  TaskView& view = *links_.view;
  view.feedback.visible = false;
  trial.countdown = 0;
  // The phase stays kPhasePause with a countdown of 0, so further AdvancePhase calls do nothing
  // until a countdown is set again.
  if (stop_requested) {
    WindowChanged();
    return false;
  }
  trial.probe_digit = links_.random->Below(9) + 1;
  view.digit.caption.assign(1, static_cast<char>('0' + trial.probe_digit));
  trial.phase = kPhaseProbe;
  // kMiss2 doubles as "not answered yet": Answer accepts a press only while it stands, and it
  // becomes the result if no press counts.
  trial.answer_class = kMiss2;
  view.digit.visible = true;
  WindowChanged();
  // Read after the window change, so that the recorder and the onset observer get one and the same
  // time for the probe.
  const Extended onset = links_.elapsed();
  links_.recorder->Probe(trial.probe_digit, onset);
  NoteOnset(links_.onsets, {.kind = OnsetKind::kProbe,
                            .seconds = onset,
                            .exercise = *links_.exercise,
                            .digit = trial.probe_digit,
                            .in_memory_set = std::find(memory_set.begin(), memory_set.end(),
                                                       trial.probe_digit) != memory_set.end()});
  trial.countdown = timing::PhaseLengthsFor(refresh_rate_).probe;
  return true;
}

// With one refresh left in a pause, the next AdvancePhase call goes straight to PresentProbe,
// which still honours a stop request.
void MemorySearch::PresentProbeAtNextRefresh() {
  trial.phase = kPhasePause;
  trial.countdown = 1;
}

// Reached when the probe's time runs out or when Answer accepts a press during the probe. The
// answer phase gets its full length either way, so an early answer shortens the trial by the probe
// time left.
void MemorySearch::HideProbe() {
  trial.countdown = 0;
  trial.phase = kPhaseAnswer;
  links_.view->digit.visible = false;
  WindowChanged();
  // Probes are drawn as Below(9) + 1, which leaves 0 free to record that the digit has gone.
  links_.recorder->Probe(0, links_.elapsed());
  trial.countdown = timing::PhaseLengthsFor(refresh_rate_).answer;
}

void MemorySearch::CloseAnswerWindow() {
  trial.countdown = 0;
  if (!trial.answered) {
    // The class is still kMiss2: the trial counts as missed.
    RegisterTrialResult();
  } else {
    // Answer has already registered this trial; clearing the flag lets the next trial be counted
    // as missed if it gets no answer.
    trial.answered = false;
  }
  trial.phase = kPhaseFeedback;
  ShowFeedback();
  trial.countdown = timing::PhaseLengthsFor(refresh_rate_).feedback;
}

void MemorySearch::ShowFeedback() {
  // A right answer shows nothing, yet the feedback phase still lasts its full time, because the
  // caller sets the countdown regardless.
  if (trial.answer_class == kHit || trial.answer_class == kCorrectRejection) return;
  TaskView& view = *links_.view;
  view.feedback.caption = trial.answer_class == kMiss2 ? "SNELLER" : "FOUT";
  view.feedback.visible = true;
  WindowChanged();
  NoteOnset(links_.onsets, {.kind = OnsetKind::kFeedbackStart,
                            .seconds = links_.elapsed(),
                            .exercise = *links_.exercise});
}

void MemorySearch::EndFeedback() {
  trial.countdown = 0;
  Control& feedback = links_.view->feedback;
  // Read before it is cleared, so that a feedback end is reported only for a feedback that was
  // visible, not after a right answer.
  const bool feedback_shown = feedback.visible;
  feedback.visible = false;
  WindowChanged();
  if (feedback_shown) {
    NoteOnset(links_.onsets, {.kind = OnsetKind::kFeedbackEnd,
                              .seconds = links_.elapsed(),
                              .exercise = *links_.exercise});
  }
  trial.phase = kPhasePause;
  trial.countdown = timing::PhaseLengthsFor(refresh_rate_).pause;
}

// An answer is recorded at the time its input was stamped, and it is early or in time by that
// time too: a press stamped before the refresh that opened the answer window is early even when it
// is handled after it. An answer handled after the window closed does not count, whenever it was
// pressed: the trial was already scored as missed.
void MemorySearch::Answer(char code, ResponseStamp stamp) {
  const double now = links_.elapsed();
  // An unstamped input counts as pressed now; a stamped one is converted to the run's clock.
  const StampedTime pressed =
      stamp.stamped ? ToRunClock(stamp, MonotonicNowNs(), now) : StampedTime{now, 0};
  const bool valid = trial.answer_class == kMiss2 &&
                     answer_timing.Counts(AnswerWindowIsOpen(), stamp.stamped, pressed.seconds);
  links_.recorder->Key(code, valid, pressed.seconds);
  const Extended t = pressed.seconds;
  const bool yes = code == ResponseInput::kYes || code == '.';
  // The marker's delay counts from the press, not from this hand-over.
  const int64_t pressed_ns = stamp.stamped ? stamp.monotonic_ns : 0;
  if (!valid) {
    NoteOnset(links_.onsets, {.kind = OnsetKind::kAnswerNotCounted,
                              .seconds = t,
                              .exercise = *links_.exercise,
                              .yes = yes,
                              .monotonic_ns = pressed_ns});
    return;
  }
  // The class is no longer kMiss2 after this, so a second press in the same trial is recorded as
  // not valid and leaves the score alone.
  trial.answer_class = ClassifyAnswer(yes);
  RegisterTrialResult();
  NoteOnset(links_.onsets, {.kind = OnsetKind::kAnswer,
                            .seconds = t,
                            .exercise = *links_.exercise,
                            .yes = yes,
                            .monotonic_ns = pressed_ns});
  if (trial.phase == kPhaseProbe) HideProbe();
}

int32_t MemorySearch::ClassifyAnswer(bool yes) {
  trial.answered = true;
  bool member = false;
  for (const int32_t digit : memory_set) member = member || digit == trial.probe_digit;
  if (yes) return member ? kHit : kFalseAlarm;
  return member ? kMiss1 : kCorrectRejection;
}

// Adds the trial to the counts before filling the payload, so the first trial of a run is number 1
// and right and wrong include it. The result carries the time of registering, not that of the
// press.
void MemorySearch::RegisterTrialResult() {
  ++counts.trials_done;
  switch (trial.answer_class) {
    case kMiss2:
      ++counts.missing_count;
      break;
    case kHit:
      ++counts.hit_count;
      break;
    case kCorrectRejection:
      ++counts.correct_rejection_count;
      break;
    case kFalseAlarm:
      ++counts.false_alarm_count;
      break;
    case kMiss1:
      ++counts.incorrect_count;
      break;
    default:
      ++counts.unclassified_count;
      break;
  }
  if (trial.answer_class != kHit && trial.answer_class != kCorrectRejection) ++counts.memory_errors;
  const double seconds = links_.elapsed();
  const ResultScores scores = links_.scores();
  ResultPayload result{};
  result.trial_number = counts.trials_done;
  result.answer_class = trial.answer_class;
  result.nominal_score_so_far = scores.nominal_so_far;
  result.score = scores.score;
  result.right = counts.right();
  result.wrong = counts.wrong();
  result.tracking_errors = static_cast<int32_t>(scores.tracking_errors);
  links_.recorder->TrialResult(result, seconds);
}

void MemorySearch::WindowChanged() {
  links_.host->ExperimentWindowChanged();
}

}  // namespace dualtask

/*
 * Checks how a participant's answer travels from an input device to the trial, the event list and
 * the counters, by playing headless sessions and reading their state between refreshes. Key,
 * joystick and serial inputs become a response code, which is judged against the probe and the
 * memory set; an answer that counts leaves a key record followed by a result record. Whether it
 * counts depends on the trial's phase, on earlier answers and on the moment it was pressed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/response_stamp.h"
#include "experiment/answer_window.h"
#include "experiment/headless_session.h"
#include "recording/answer_classes.h"
#include "support/session_parts.h"

namespace dualtask {
namespace {

// Without an exercise part, Start leads straight to the real run's first probe. 600 s is far more
// than the tests play through; the counters test shortens it.
HeadlessSettings RealRunOnly(uint32_t refresh_rate) {
  HeadlessSettings settings;
  settings.refresh_rate = refresh_rate;
  settings.exercise_duration = 0;
  settings.dual_task_duration = 600;
  return settings;
}

// Records are numbered from 1, so the newest is at index `count`. Call this only once something
// has been recorded.
const EventRecord& LastEvent(const EventList& events) {
  return events.records[events.count];
}

// Walks back from the newest record to number 1 and returns null when none has that kind, so
// callers assert on the result before using it.
const EventRecord* LastEventOfKind(const EventList& events, char kind) {
  for (uint32_t i = events.count; i >= 1; --i) {
    if (events.records[i].kind == kind) return &events.records[i];
  }
  return nullptr;
}

// A session in its first trial with the probe past its first 0.2 s: an answer now counts.
class ResponseTest : public ::testing::Test {
 protected:
  ResponseTest() : session(RealRunOnly(100)) {
    session.Start();
    session.Refreshes(20);
  }
  Session& experiment() { return session.experiment(); }
  // Puts a chosen probe on the screen against the memory set 2, 5, 7, 9.
  void UseProbe(int32_t digit) {
    SessionParts(experiment()).memory_search.memory_set = {2, 5, 7, 9};
    SessionParts(experiment()).memory_search.trial.probe_digit = digit;
  }

  HeadlessSession session;
};

// The codes '>' and '.' say that the probe was in the set, the others tried here that it was not.
// Probe 5 is in the set, so '>' is a hit and '<' a kMiss1; probe 4 is not, so the same codes give
// a false alarm and a correct rejection.
TEST_F(ResponseTest, ClassificationAgainstTheMemorySet) {
  struct Case {
    int32_t probe;
    char code;
    int32_t answer_class;
  };
  const Case cases[] = {
      {5, '>', kHit}, {5, '<', kMiss1}, {4, '>', kFalseAlarm},        {4, '<', kCorrectRejection},
      {2, '.', kHit}, {9, 'a', kMiss1}, {1, '\r', kCorrectRejection}, {7, '7', kMiss1}};
  for (const auto& c : cases) {
    UseProbe(c.probe);
    // The previous row's answer closed the trial. Put back in the answer phase with class kMiss2,
    // as an unanswered trial has it, the trial takes another answer.
    SessionParts(experiment()).memory_search.trial.answer_class = kMiss2;
    SessionParts(experiment()).memory_search.trial.phase = kPhaseAnswer;
    SessionParts(experiment()).memory_search.Answer(c.code);
    EXPECT_EQ(SessionParts(experiment()).memory_search.trial.answer_class, c.answer_class)
        << c.probe << " " << c.code;
    EXPECT_TRUE(SessionParts(experiment()).memory_search.trial.answered);
    const EventRecord* result = LastEventOfKind(session.events(), 'R');
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->result.answer_class, c.answer_class);
  }
}

// Arrow keys, joystick buttons and serial lines are translated to '<' or '>', while typed
// characters are recorded as they are. When both joystick buttons arrive in one call, button 1
// wins and gives '<'.
TEST_F(ResponseTest, EveryInputReachesTheTrialAsItsResponseCode) {
  struct Case {
    const char* source;
    std::function<void(Session&)> press;
    char code;
  };
  const Case cases[] = {
      {"left arrow", [](Session& f) { f.input().KeyDown(37); }, '<'},
      {"down arrow", [](Session& f) { f.input().KeyDown(40); }, '>'},
      {"typed dot", [](Session& f) { f.input().KeyPress('.'); }, '.'},
      {"typed letter", [](Session& f) { f.input().KeyPress('x'); }, 'x'},
      {"joystick button 1", [](Session& f) { f.input().JoystickButtonUp(JOY_BUTTON1CHG); }, '<'},
      {"joystick button 2", [](Session& f) { f.input().JoystickButtonUp(JOY_BUTTON2CHG); }, '>'},
      {"joystick both",
       [](Session& f) { f.input().JoystickButtonUp(JOY_BUTTON1CHG | JOY_BUTTON2CHG); }, '<'},
      {"serial CTS", [](Session& f) { f.input().SerialCtsChange(); }, '<'},
      {"serial DSR", [](Session& f) { f.input().SerialDsrChange(); }, '>'},
  };
  for (const auto& c : cases) {
    SessionParts(experiment()).memory_search.trial.answer_class = kMiss2;
    SessionParts(experiment()).memory_search.trial.phase = kPhaseAnswer;
    const uint16_t before = session.events().count;
    c.press(experiment());
    ASSERT_EQ(session.events().count, before + 2) << c.source;  // the key and the result
    const EventRecord& key = session.events().records[before + 1];
    EXPECT_EQ(key.kind, 'K') << c.source;
    EXPECT_EQ(key.key.character, c.code) << c.source;
    EXPECT_TRUE(key.key.valid) << c.source;
  }
}

TEST_F(ResponseTest, KeysThatAreNoAnswerRecordNothing) {
  const uint16_t before = session.events().count;
  experiment().input().KeyDown(38);  // up arrow
  experiment().input().KeyDown(39);  // right arrow
  experiment().input().JoystickButtonUp(0x0400);
  EXPECT_EQ(session.events().count, before);
  experiment().input().KeyPress(27);
  EXPECT_EQ(session.events().count, before);
  EXPECT_TRUE(experiment().status().stop_requested);
  EXPECT_EQ(SessionParts(experiment()).memory_search.trial.answer_class, kMiss2);
}

// The hit moves the trial to the answer phase at once. The later presses are still recorded as 'K'
// events, but as invalid and with no result after them, so the class stays kHit and the counters
// stay at one.
TEST_F(ResponseTest, OnlyTheFirstResponseOfATrialCounts) {
  UseProbe(5);
  experiment().input().KeyDown(40);  // HIT, hides the probe
  EXPECT_EQ(SessionParts(experiment()).memory_search.trial.phase, kPhaseAnswer);
  experiment().input().KeyDown(37);  // the other kind: recorded as invalid, changes nothing
  experiment().input().SerialCtsChange();
  EXPECT_EQ(SessionParts(experiment()).memory_search.trial.answer_class, kHit);
  EXPECT_EQ(experiment().Counters().trials_done, 1);
  EXPECT_EQ(experiment().Counters().hit_count, 1);
  EXPECT_FALSE(LastEvent(session.events()).key.valid);
  EXPECT_EQ(LastEvent(session.events()).kind, 'K');
}

TEST_F(ResponseTest, ResponsesInFeedbackAndPauseAreInvalid) {
  // The fixture has used 20 of the probe's 150 refreshes, so 130 end the probe and 40 more the
  // answer window. Then 30 refreshes of feedback and 10 of pause bring the next probe, with the
  // class back at kMiss2.
  session.Refreshes(130 + 40);  // unanswered: MISS2, feedback begins
  ASSERT_EQ(SessionParts(experiment()).memory_search.trial.phase, kPhaseFeedback);
  experiment().input().KeyPress('.');
  EXPECT_FALSE(LastEvent(session.events()).key.valid);
  session.Refreshes(30);
  ASSERT_EQ(SessionParts(experiment()).memory_search.trial.phase, kPhasePause);
  experiment().input().KeyPress('.');
  EXPECT_FALSE(LastEvent(session.events()).key.valid);
  EXPECT_EQ(experiment().Counters().trials_done, 1);
  session.Refreshes(10);
  ASSERT_EQ(SessionParts(experiment()).memory_search.trial.phase, kPhaseProbe);
  EXPECT_EQ(SessionParts(experiment()).memory_search.trial.answer_class, kMiss2);
}

// The limit is 0.2 s in refreshes: 12 at 60 Hz, 15 at 75 Hz and 20 at 100 Hz, each also tried one
// refresh too soon. An early press is recorded as invalid and leaves the trial in its probe phase.
TEST(ResponseTimingTest, AnswersCountFromTheEarliestRefreshOfTheProbe) {
  struct Case {
    uint32_t rate;
    int refreshes_after_onset;
    bool valid;
  };
  const Case cases[] = {{60, 11, false}, {60, 12, true},  {100, 19, false},
                        {100, 20, true}, {75, 14, false}, {75, 15, true}};
  for (const auto& c : cases) {
    HeadlessSession session(RealRunOnly(c.rate));
    session.Start();
    session.Refreshes(c.refreshes_after_onset);
    session.experiment().input().KeyPress('.');
    const EventRecord* key = LastEventOfKind(session.events(), 'K');
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->key.valid, c.valid) << c.rate << " Hz, " << c.refreshes_after_onset;
    EXPECT_EQ(SessionParts(session.experiment()).memory_search.trial.phase,
              c.valid ? kPhaseAnswer : kPhaseProbe);
  }
}

// A stamped answer is recorded at its stamp and judged by it: pressed before the refresh that
// opened the answer window, it is early even when handled while the window is open.
TEST(ResponseTimingTest, StampedAnswersAreRecordedAndJudgedByWhenTheyWerePressed) {
  struct Case {
    const char* what;
    double age;  // seconds between the press and its handling
    bool valid;
  };
  // At 100 Hz the window opens 20 refreshes after the probe's onset; the answer is handled 120
  // refreshes after it, a second after the window opened.
  const Case cases[] = {
      {"pressed when handled", 0.0, true},
      {"pressed 0.3 s before its handling, inside the window", 0.3, true},
      {"pressed 1.5 s before its handling, before the window opened", 1.5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HeadlessSession session(RealRunOnly(100));
    session.Start();
    session.Refreshes(120);
    const TrialState& trial = SessionParts(session.experiment()).memory_search.trial;
    // The window must be open at the moment of handling; otherwise the early row could be invalid
    // because of the phase and would prove nothing about the stamp.
    ASSERT_TRUE(AnswerWindowOpen(trial.phase == kPhaseAnswer, trial.phase == kPhaseProbe,
                                 trial.countdown, trial.earliest_answer_countdown));
    // Handling comes 1.2 s after the probe's onset. An age of 0.3 s puts the press at 0.9 s,
    // inside the window that opened at 0.2 s; an age of 1.5 s puts it 0.3 s before the onset.
    const double handled = session.experiment().timer().ElapsedSeconds();
    const auto age_ns = static_cast<int64_t>(c.age * 1e9);
    session.experiment().input().KeyPress('.', ResponseStamp::At(MonotonicNowNs() - age_ns));
    const EventRecord* key = LastEventOfKind(session.events(), 'K');
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->key.valid, c.valid);
    // The handler reads the clocks a moment after the stamp was made: a little slack, far less
    // than the ages that tell the cases apart.
    EXPECT_NEAR(static_cast<double>(key->time), handled - c.age, 0.1);
    EXPECT_EQ(session.experiment().Counters().trials_done, c.valid ? 1 : 0);
  }
}

TEST(ResponseTimingTest, EscapeOutsideARunAndInputAfterTheSessionAreIgnored) {
  HeadlessSession session(RealRunOnly(100));
  // Before any run: the timer is off.
  session.experiment().input().KeyPress(27);
  EXPECT_FALSE(session.experiment().status().stop_requested);
  session.Start();
  // This Escape falls inside the run, so it is taken and the session ends long before its 600 s
  // are over.
  session.experiment().input().KeyPress(27);
  ASSERT_TRUE(session.RunToEnd());
  const uint16_t count = session.events().count;
  const int32_t trials = session.experiment().Counters().trials_done;
  session.experiment().input().KeyDown(37);
  session.experiment().input().KeyPress('.');
  session.experiment().input().JoystickButtonUp(JOY_BUTTON1CHG);
  session.experiment().input().SerialDsrChange();
  EXPECT_EQ(session.events().count, count);
  EXPECT_EQ(session.experiment().Counters().trials_done, trials);
}

// Whatever the participant does, the counters add up.
TEST(ResponseCountersTest, ErrorsAndTrialsAlwaysEqualTheirSums) {
  HeadlessSettings settings = RealRunOnly(100);
  settings.dual_task_duration = 120;
  HeadlessSession session(settings);
  std::vector<HeadlessInput> inputs;
  // 37 refreshes do not divide a trial's length evenly, so the presses fall in varying phases. The
  // quotient cycles through the codes: refresh 7 gives '.', 44 gives 'n' and 81 gives '>'.
  for (uint64_t refresh = 7; refresh < 12000; refresh += 37) {
    const char codes[] = {'.', 'n', '>', '<', 'x'};
    inputs.push_back({0, refresh, HeadlessInput::Kind::KeyPress, codes[(refresh / 37) % 5]});
  }
  session.Schedule(inputs);
  // The sums are compared during the run, not just at its end. A failing ASSERT leaves only this
  // lambda, so the session plays on after it.
  session.on_refresh = [](HeadlessSession& s) {
    const AnswerCounts& counts = s.experiment().Counters();
    ASSERT_EQ(counts.memory_errors, counts.missing_count + counts.false_alarm_count +
                                        counts.incorrect_count + counts.unclassified_count);
    ASSERT_EQ(counts.trials_done, counts.missing_count + counts.false_alarm_count +
                                      counts.incorrect_count + counts.unclassified_count +
                                      counts.hit_count + counts.correct_rejection_count);
  };
  session.Start();
  ASSERT_TRUE(session.RunToEnd());
  const AnswerCounts& counts = session.experiment().Counters();
  // The sums would also agree if nothing had been counted, so right answers, wrong answers and
  // enough trials are required. Unanswered trials of 230 refreshes would already give about 52 in
  // this run's 12000.
  EXPECT_GT(counts.hit_count + counts.correct_rejection_count, 0);
  EXPECT_GT(counts.false_alarm_count + counts.incorrect_count, 0);
  EXPECT_GT(counts.trials_done, 40);
}

}  // namespace
}  // namespace dualtask

/*
 * Drives a headless session with key, joystick and serial input and checks how a memory trial
 * takes an answer: which class it gets, which events are recorded and which counters move. An
 * input handler turns its input into a one-character code, and a code that counts yields a 'K'
 * event followed by an 'R' event, while one that comes too early, too late or second yields an
 * invalid 'K' alone. Time moves by counted refreshes, so a test must start the session and advance
 * it to the wanted phase before it presses anything.
 */
#include <gtest/gtest.h>

#include <vector>

#include "experiment/headless_session.h"
#include "input/response_stamp.h"
#include "memsearch/answer_window.h"

namespace dualtask {
namespace {

// With no exercise, the session starts directly in the dual task. Its duration is in seconds: the
// counter test below pairs 120 with 12000 refreshes at 100 Hz.
HeadlessSettings RealRunOnly(uint32_t refresh_rate) {
  HeadlessSettings settings;
  settings.refresh_rate = refresh_rate;
  settings.exercise_duration = 0;
  settings.dual_task_duration = 600;
  return settings;
}

// Records are numbered from 1, so the last one sits at index count, not count - 1. At least one
// event must have been recorded, or this returns slot 0, which holds no event.
const EventRecord& LastEvent(const SessionState& state) {
  return state.event_list.records[state.event_list.count];
}

const EventRecord* LastEventOfKind(const SessionState& state, char kind) {
  // Searching backwards finds the newest match, which matters where a loop records several events
  // of one kind in the same session. The unsigned index stops at 1 and never wraps below 0.
  for (uint32_t i = state.event_list.count; i >= 1; --i) {
    if (state.event_list.records[i].kind == kind) return &state.event_list.records[i];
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
  SessionState& state() { return session.state(); }
  TForm1& form() { return session.form(); }
  // Puts a chosen probe on the screen against the memory set 2, 5, 7, 9.
  void UseProbe(int32_t digit) {
    // Overwrites the set and the digit in place; phase and countdowns stay as they are, so a probe
    // can be swapped in the middle of a trial.
    form().SetMemorySet({2, 5, 7, 9});
    state().ProbeDigit = digit;
  }

  HeadlessSession session;
};

TEST_F(ResponseTest, ClassificationAgainstTheMemorySet) {
  struct Case {
    int32_t probe;
    char code;
    int32_t answer_class;
  };
  // '>' and '.' say that the probe is in the set; the other codes here, even a digit or Enter, say
  // that it is not. So 5 with '>' is a hit and with '<' a kMiss1, while 4, which is not in the
  // set, gives a false alarm and a correct rejection.
  const Case cases[] = {
      {5, '>', kHit}, {5, '<', kMiss1}, {4, '>', kFalseAlarm},        {4, '<', kCorrectRejection},
      {2, '.', kHit}, {9, 'a', kMiss1}, {1, '\r', kCorrectRejection}, {7, '7', kMiss1}};
  for (const auto& c : cases) {
    UseProbe(c.probe);
    // kMiss2 is the class of a trial still unanswered. Without this reset the class left by the
    // previous case would make the next key a second response, which does not count.
    state().TrialClass = kMiss2;
    state().TrialPhase = kPhaseAnswer;
    form().ProcessKey(c.code);
    EXPECT_EQ(state().TrialClass, c.answer_class) << c.probe << " " << c.code;
    EXPECT_TRUE(state().TrialAnswered);
    const EventRecord* result = LastEventOfKind(state(), 'R');
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->result.answer_class, c.answer_class);
  }
}

TEST_F(ResponseTest, EveryInputReachesTheTrialAsItsResponseCode) {
  struct Case {
    const char* source;
    std::function<void(TForm1&)> press;
    char code;
  };
  // Both joystick buttons in one message make a single '<' answer, not two: the count check below
  // allows one key and one result per press.
  const Case cases[] = {
      {"left arrow", [](TForm1& f) { f.FormKeyDown(37); }, '<'},
      {"down arrow", [](TForm1& f) { f.FormKeyDown(40); }, '>'},
      {"typed dot", [](TForm1& f) { f.FormKeyPress('.'); }, '.'},
      {"typed letter", [](TForm1& f) { f.FormKeyPress('x'); }, 'x'},
      {"joystick button 1", [](TForm1& f) { f.MMJOY1BUTTONUP(JOY_BUTTON1CHG); }, '<'},
      {"joystick button 2", [](TForm1& f) { f.MMJOY1BUTTONUP(JOY_BUTTON2CHG); }, '>'},
      {"joystick both", [](TForm1& f) { f.MMJOY1BUTTONUP(JOY_BUTTON1CHG | JOY_BUTTON2CHG); }, '<'},
      {"serial CTS", [](TForm1& f) { f.ComPort1CTSChange(); }, '<'},
      {"serial DSR", [](TForm1& f) { f.ComPort1DSRChange(); }, '>'},
  };
  for (const auto& c : cases) {
    state().TrialClass = kMiss2;
    state().TrialPhase = kPhaseAnswer;
    const uint16_t before = state().event_list.count;
    c.press(form());
    ASSERT_EQ(state().event_list.count, before + 2) << c.source;  // the key and the result
    // Records are 1-based, so before is the index of the last old event and before + 1 that of the
    // key; its result follows at before + 2.
    const EventRecord& key = state().event_list.records[before + 1];
    EXPECT_EQ(key.kind, 'K') << c.source;
    EXPECT_EQ(key.key.character, c.code) << c.source;
    EXPECT_TRUE(key.key.valid) << c.source;
  }
}

TEST_F(ResponseTest, KeysThatAreNoAnswerRecordNothing) {
  const uint16_t before = state().event_list.count;
  form().FormKeyDown(38);  // up arrow
  form().FormKeyDown(39);  // right arrow
  form().MMJOY1BUTTONUP(0x0400);
  EXPECT_EQ(state().event_list.count, before);
  // Escape asks the session to stop instead of answering: it sets StopRequested, adds no event and
  // leaves the trial unanswered.
  form().FormKeyPress(27);
  EXPECT_EQ(state().event_list.count, before);
  EXPECT_TRUE(state().StopRequested);
  EXPECT_EQ(state().TrialClass, kMiss2);
}

TEST_F(ResponseTest, OnlyTheFirstResponseOfATrialCounts) {
  UseProbe(5);
  form().FormKeyDown(40);  // HIT, hides the probe
  EXPECT_EQ(state().TrialPhase, kPhaseAnswer);
  // On probe 5 this '<' would be a kMiss1 if it counted, so the class staying kHit shows that the
  // first answer stands.
  form().FormKeyDown(37);  // the other kind: recorded as invalid, changes nothing
  form().ComPort1CTSChange();
  EXPECT_EQ(state().TrialClass, kHit);
  // The trial is counted at the moment of its answer, while its phase is still kPhaseAnswer.
  EXPECT_EQ(state().TrialsDone, 1);
  EXPECT_EQ(state().HitCount, 1);
  EXPECT_FALSE(LastEvent(state()).key.valid);
  // A 'K' in last place also shows that no 'R' followed the invalid key.
  EXPECT_EQ(LastEvent(state()).kind, 'K');
}

TEST_F(ResponseTest, ResponsesInFeedbackAndPauseAreInvalid) {
  // The fixture has already used 20 refreshes, so this reaches refresh 190. The pause is then
  // checked at 220 and the next probe at 230.
  session.Refreshes(130 + 40);  // unanswered: MISS2, feedback begins
  ASSERT_EQ(state().TrialPhase, kPhaseFeedback);
  form().FormKeyPress('.');
  EXPECT_FALSE(LastEvent(state()).key.valid);
  session.Refreshes(30);
  ASSERT_EQ(state().TrialPhase, kPhasePause);
  form().FormKeyPress('.');
  EXPECT_FALSE(LastEvent(state()).key.valid);
  // The unanswered trial counts once, and the two late keys add nothing to it.
  EXPECT_EQ(state().TrialsDone, 1);
  session.Refreshes(10);
  ASSERT_EQ(state().TrialPhase, kPhaseProbe);
  EXPECT_EQ(state().TrialClass, kMiss2);
}

TEST(ResponseTimingTest, AnswersCountFromTheEarliestRefreshOfTheProbe) {
  struct Case {
    uint32_t rate;
    int refreshes_after_onset;
    bool valid;
  };
  // The window opens 0.2 s after onset: 12 refreshes at 60 Hz, 20 at 100 Hz, 15 at 75 Hz. Each
  // rate is tried one refresh too early and exactly on time.
  const Case cases[] = {{60, 11, false}, {60, 12, true},  {100, 19, false},
                        {100, 20, true}, {75, 14, false}, {75, 15, true}};
  for (const auto& c : cases) {
    HeadlessSession session(RealRunOnly(c.rate));
    session.Start();
    session.Refreshes(c.refreshes_after_onset);
    session.form().FormKeyPress('.');
    const EventRecord* key = LastEventOfKind(session.state(), 'K');
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->key.valid, c.valid) << c.rate << " Hz, " << c.refreshes_after_onset;
    // A valid answer moves the trial on to the answer phase; an early one leaves the probe
    // running, so it can still be answered.
    EXPECT_EQ(session.state().TrialPhase, c.valid ? kPhaseAnswer : kPhaseProbe);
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
    const SessionState& st = session.state();
    // The window must be open at the time of handling, so that only the stamp can make the third
    // case invalid.
    ASSERT_TRUE(AnswerWindowOpen(st.TrialPhase == kPhaseAnswer, st.TrialPhase == kPhaseProbe,
                                 st.PhaseCountdown, st.EarliestAnswerCountdown));
    const double handled = session.form().HPVideoTimer1->ElapsedSeconds();
    const auto age_ns = static_cast<int64_t>(c.age * 1e9);
    session.form().FormKeyPress('.', ResponseStamp::At(MonotonicNowNs() - age_ns));
    const EventRecord* key = LastEventOfKind(session.state(), 'K');
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->key.valid, c.valid);
    // The handler reads the clocks a moment after the stamp was made: a little slack, far less
    // than the ages that tell the cases apart.
    EXPECT_NEAR(static_cast<double>(key->time), handled - c.age, 0.1);
    // An unanswered trial is still open after 120 refreshes, so a count of 1 can only come from
    // the answer.
    EXPECT_EQ(session.state().TrialsDone, c.valid ? 1 : 0);
  }
}

TEST(ResponseTimingTest, EscapeOutsideARunAndInputAfterTheSessionAreIgnored) {
  HeadlessSession session(RealRunOnly(100));
  // Before any run: the timer is off.
  session.form().FormKeyPress(27);
  EXPECT_FALSE(session.state().StopRequested);
  session.Start();
  session.form().FormKeyPress(27);
  ASSERT_TRUE(session.RunToEnd());
  // Taken after the run has ended, so that any later input that still got through would show as a
  // difference.
  const uint16_t count = session.state().event_list.count;
  const int32_t trials = session.state().TrialsDone;
  session.form().FormKeyDown(37);
  session.form().FormKeyPress('.');
  session.form().MMJOY1BUTTONUP(JOY_BUTTON1CHG);
  session.form().ComPort1DSRChange();
  EXPECT_EQ(session.state().event_list.count, count);
  EXPECT_EQ(session.state().TrialsDone, trials);
}

// Whatever the participant does, the counters add up.
TEST(ResponseCountersTest, ErrorsAndTrialsAlwaysEqualTheirSums) {
  HeadlessSettings settings = RealRunOnly(100);
  settings.dual_task_duration = 120;
  HeadlessSession session(settings);
  std::vector<HeadlessInput> inputs;
  // One key every 0.37 s falls at changing points of the trials, including times when no answer
  // counts. refresh / 37 numbers the keys 0, 1, 2 and so on, so the five codes take turns.
  for (uint64_t refresh = 7; refresh < 12000; refresh += 37) {
    const char codes[] = {'.', 'n', '>', '<', 'x'};
    inputs.push_back({0, refresh, HeadlessInput::Kind::KeyPress, codes[(refresh / 37) % 5]});
  }
  session.Schedule(inputs);
  // Checking at each refresh catches a sum that is wrong only for a moment. A failed ASSERT here
  // leaves just the lambda; the run goes on.
  session.on_refresh = [](HeadlessSession& s) {
    const SessionState& st = s.state();
    ASSERT_EQ(st.MemoryErrors,
              st.MissingCount + st.FalseAlarmCount + st.IncorrectCount + st.UnclassifiedCount);
    ASSERT_EQ(st.TrialsDone, st.MissingCount + st.FalseAlarmCount + st.IncorrectCount +
                                 st.UnclassifiedCount + st.HitCount + st.CorrectRejectionCount);
  };
  session.Start();
  ASSERT_TRUE(session.RunToEnd());
  const SessionState& st = session.state();
  // Sums of zeros would agree as well, so the run must have produced right answers, wrong answers
  // and a fair number of trials.
  EXPECT_GT(st.HitCount + st.CorrectRejectionCount, 0);
  EXPECT_GT(st.FalseAlarmCount + st.IncorrectCount, 0);
  EXPECT_GT(st.TrialsDone, 40);
}

}  // namespace
}  // namespace dualtask

/*
 * Checks program start-up by handing StartProgram a recording set of windows and reading back what
 * it called and stored. The fixture gives every test a new in-memory parameter backend with the
 * store "QAV" open. The recorder logs calls in order and also samples the running flag during the
 * session check and when the instruction is shown, so the tests can tell where in the sequence the
 * handshake was written. ParseStartMode is tested directly for the meaning of the arguments. Exit
 * status and store retry policy live outside the fixture and have to be put back after use.
 */
#include "app/entry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/integer_text.h"
#include "experiment/program_end.h"
#include "params/memory_store_backend.h"
#include "params/parameter_store.h"
#include "support/fake_host.h"

namespace dualtask {
namespace {

namespace keys = params::keys;

// The logged texts are part of the tests' contract: one test compares the whole list, others look
// at the last entry or search for entries that begin with "show". That prefix also covers "show
// scores on" and "show scores off".
class RecordingWindows : public EntryWindows {
 public:
  void CreateLogControl() override { calls.push_back("create log control"); }
  void CreateOperatorDialog() override { calls.push_back("create operator dialog"); }
  void CreateUserInstruction() override { calls.push_back("create instruction"); }
  void CreateExperimentWindow() override {
    calls.push_back("create experiment window");
    // The hook runs while StartProgram is still creating windows, which lets a test end the
    // session at that point. The guard is needed because calling an empty std::function throws.
    if (on_experiment_window) on_experiment_window();
  }
  void SetRunNumber(int32_t n) override {
    run_number = n;
    calls.push_back("run number " + std::to_string(n));
  }
  void SetInstructionShowScores(bool flag) override {
    show_scores = flag;
    calls.push_back(std::string("show scores ") + (flag ? "on" : "off"));
  }
  void ShowOperatorDialog() override { calls.push_back("show operator dialog"); }
  bool SessionCanStart() override {
    calls.push_back("check session");
    // Checked before the handshake: a refused session must not leave RUNNING/DUAL_TASK up.
    running_when_checked = params::Read(keys::kRunningDualTask);
    return can_start;
  }
  void ShowUserInstruction() override {
    // The handshake must be in the store before the participant can start.
    running_when_shown = params::Read(keys::kRunningDualTask);
    calls.push_back("show instruction");
  }

  std::function<void()> on_experiment_window;
  bool can_start = true;
  // The sampled fields start at the opposite of what the scripted start test expects, so a
  // callback that never ran fails the test. This one starts true and must become false;
  // running_when_shown starts false and must become true.
  bool running_when_checked = true;
  std::vector<std::string> calls;
  int32_t run_number = -99;
  bool show_scores = false;
  bool running_when_shown = false;
};

class EntryTest : public ::testing::Test {
 protected:
  // The backend must be installed before the store is opened, so that "QAV" is opened in it. A new
  // backend for each test keeps scores and flags written by one test out of the next.
  void SetUp() override {
    backend = std::make_shared<params::MemoryStoreBackend>();
    params::SetStoreBackend(backend);
    params::OpenParameterStore("QAV");
    ResetExitStatus();
  }
  // The exit status is reached through free functions and outlives the fixture, so a test that
  // ends a session must not leave its result behind.
  void TearDown() override { ResetExitStatus(); }
  std::shared_ptr<params::MemoryStoreBackend> backend;
  RecordingWindows windows;
};

TEST_F(EntryTest, OperatorStartShowsTheDialogAndWritesNothing) {
  // A nonzero score makes a reset visible: the handshake would turn 17 into 0.
  params::Write(keys::kResultsDualTaskScore, 17);
  StartProgram({}, windows);
  const std::vector<std::string> expected = {"create log control", "create operator dialog",
                                             "create instruction", "create experiment window",
                                             "run number 0",       "show operator dialog"};
  EXPECT_EQ(windows.calls, expected);
  EXPECT_EQ(params::Read(keys::kResultsDualTaskScore), 17);
  EXPECT_FALSE(params::Read(keys::kRunningDualTask));
}

TEST_F(EntryTest, ScriptedStartWritesTheHandshakeThenShowsTheInstruction) {
  params::Write(keys::kResultsDualTaskScore, 17);
  params::Write(keys::kResultsDualTaskNominalScore, 5);
  StartProgram({"t", "3"}, windows);
  EXPECT_EQ(params::Read(keys::kResultsDualTaskScore), 0);
  EXPECT_EQ(params::Read(keys::kResultsDualTaskNominalScore), 0);
  EXPECT_TRUE(params::Read(keys::kRunningDualTask));
  EXPECT_TRUE(windows.running_when_shown);
  EXPECT_TRUE(windows.show_scores);
  EXPECT_EQ(windows.run_number, 3);
  EXPECT_EQ(windows.calls.back(), "show instruction");
  // False at the check and true when the instruction is shown places the write of the flag between
  // those two calls.
  EXPECT_FALSE(windows.running_when_checked);
}

// A run that could not be played or saved is refused before the handshake begins: the script's
// scores stay as they were and no screen is shown.
TEST_F(EntryTest, ARefusedScriptedStartWritesNoHandshake) {
  params::Write(keys::kResultsDualTaskScore, 17);
  windows.can_start = false;
  StartProgram({"t", "3"}, windows);
  EXPECT_EQ(params::Read(keys::kResultsDualTaskScore), 17);
  EXPECT_FALSE(params::Read(keys::kRunningDualTask));
  EXPECT_EQ(windows.calls.back(), "check session");
  EXPECT_EQ(windows.run_number, 3);  // known to the check, which names the files by it
}

TEST_F(EntryTest, FirstArgumentSwitchesTheScoreDisplay) {
  // In these cases the first character decides: t or T turns the scores on, whatever follows it.
  // An empty first argument still counts as a scripted start, since only an empty list means the
  // operator starts the program.
  const struct {
    std::vector<std::string> arguments;
    bool show_scores;
  } cases[] = {{{"t"}, true},
               {{"T"}, true},
               {{"test"}, true},
               {{"TRUE"}, true},
               {{"trackingtaskwidth=600"}, true},
               {{"x"}, false},
               {{"0"}, false},
               {{""}, false},
               {{"s", "5"}, false}};
  for (const auto& c : cases) {
    const StartMode mode = ParseStartMode(c.arguments);
    EXPECT_TRUE(mode.scripted);
    EXPECT_EQ(mode.show_scores, c.show_scores) << "first argument '" << c.arguments[0] << "'";
  }
  EXPECT_FALSE(ParseStartMode({}).scripted);
}

TEST_F(EntryTest, RunNumberUsesTheIntegerSyntax) {
  // Leading blanks and a minus sign are accepted, and both $ and 0x introduce hexadecimal: $1A is
  // 1 * 16 + 10 = 26.
  EXPECT_EQ(ParseStartMode({"t", "  -2"}).run_number, -2);
  EXPECT_EQ(ParseStartMode({"t", "$1A"}).run_number, 26);
  EXPECT_EQ(ParseStartMode({"t", "0x10"}).run_number, 16);
  EXPECT_FALSE(ParseStartMode({"t"}).has_run_number);
}

TEST_F(EntryTest, BadRunNumberEndsStartUpBeforeAnythingIsWrittenOrShown) {
  try {
    StartProgram({"t", "abc"}, windows);
    FAIL() << "no error";
  } catch (const ConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
  }
  EXPECT_FALSE(params::Read(keys::kRunningDualTask));
  // rfind with start position 0 can match only at the beginning, so npos means that the entry does
  // not start with "show".
  for (const auto& call : windows.calls) EXPECT_EQ(call.rfind("show", 0), std::string::npos);
}

// A display that cannot start fails the experiment window's creation; its box has ended the
// session, and the handshake must not raise RUNNING/DUAL_TASK again after the end lowered it.
TEST_F(EntryTest, SessionEndedWhileTheWindowsAreMadeWritesNoHandshakeAndShowsNothing) {
  test::FakeHost host;
  // The zero wait and the empty callback keep store retries from delaying the test. The policy
  // outlasts the test, so the last line puts the default back.
  SetStoreRetryPolicy({1, std::chrono::milliseconds(0), [](std::chrono::milliseconds) {}});
  params::Write(keys::kResultsDualTaskScore, 17);
  // The lambda holds host by reference, which is valid because the hook runs only inside the
  // StartProgram call below.
  windows.on_experiment_window = [&] { EndSessionThatCouldNotStart(host, true); };
  StartProgram({"t", "3"}, windows);
  EXPECT_TRUE(SessionEndedBeforeRun());
  EXPECT_EQ(ProgramExitStatus(), ExitStatus::kCouldNotStart);
  EXPECT_FALSE(params::Read(keys::kRunningDualTask));
  EXPECT_EQ(params::Read(keys::kResultsDualTaskScore), 17);
  for (const auto& call : windows.calls) EXPECT_EQ(call.rfind("show", 0), std::string::npos);
  SetStoreRetryPolicy({});
}

TEST_F(EntryTest, ThirdArgumentNamesTheStoreThatReceivesTheHandshake) {
  StartProgram({"s", "5", "Lab\\Study1", "ignored", "also ignored"}, windows);
  EXPECT_EQ(params::CurrentStoreName(), "Lab\\Study1");
  EXPECT_TRUE(params::Read(keys::kRunningDualTask));
  EXPECT_EQ(params::Read(keys::kDurationDualTask), 600);  // the new store has its defaults

  // Read uses the store opened last, so "QAV" has to be opened again before its values can be
  // checked.
  params::OpenParameterStore("QAV");
  EXPECT_FALSE(params::Read(keys::kRunningDualTask));  // the default store was not touched
  EXPECT_EQ(params::Read(keys::kWindowWidth), 640);
}

}  // namespace
}  // namespace dualtask

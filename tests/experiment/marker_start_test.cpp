// A marker output that cannot be had at the session's start: the operator decides whether the
// session goes on without it; a scripted start never runs blind.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "experiment/headless_session.h"
#include "experiment/program_end.h"
#include "params/parameter_store.h"
#include "trigger/marker_link.h"

namespace dualtask {
namespace {

namespace fs = std::filesystem;
namespace keys = params::keys;

// With the usable code 21, an operator's Yes lets the session go on, while a No or a scripted
// start ends it. The codes 256 and -3 end it whoever starts it: the row with 256 has a Yes queued
// as well and still must not run.
TEST(MarkerStartTest, APortThatCannotBeOpenedStopsTheSessionUnlessTheOperatorGoesOn) {
  struct Case {
    const char* name;
    bool scripted;
    std::vector<MessageResult> answers;
    int32_t code;  // TRIGGER/RUN_START
    bool runs;
    const char* said;
  };
  const std::vector<Case> cases = {
      {"operator goes on", false, {MessageResult::Yes}, 21, true, "Go on without markers?"},
      {"operator stops", false, {MessageResult::No}, 21, false, "Go on without markers?"},
      {"scripted", true, {}, 21, false, "A scripted start does not run without its markers."},
      {"operator, code out of range",
       false,
       {MessageResult::Yes},
       256,
       false,
       "TRIGGER/RUN_START is 256"},
      {"scripted, code out of range", true, {}, -3, false, "TRIGGER/RUN_START is -3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This opener fails by returning no output and giving a reason, which must turn up in the
    // message. The link is declared before the session that is given a pointer to it, so it is
    // destroyed after the session.
    trigger::MarkerLink markers([](const trigger::TriggerSettings&,
                                   std::string* reason) -> std::unique_ptr<trigger::TriggerOutput> {
      *reason = "/dev/ttyUSB1: No such file or directory";
      return nullptr;
    });
    HeadlessSettings settings;
    settings.exercise_duration = 0;
    settings.dual_task_duration = 3;
    settings.scripted_start = c.scripted;
    settings.onsets = &markers;
    HeadlessSession session(settings);
    params::Write(keys::kTriggerOutput, "serial");
    params::Write(keys::kTriggerPort, "/dev/ttyUSB1");
    params::Write(keys::kTriggerRunStart, c.code);
    // The answers are queued before Start, because the question comes up during it; the scripted
    // rows queue none.
    session.host().answers.assign(c.answers.begin(), c.answers.end());
    session.Start();
    const HeadlessHost& host = session.host();
    ASSERT_GE(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].text.find(c.said), std::string::npos) << host.messages[0].text;
    // The port's failure is looked for only with code 21; for 256 and -3 the first message is
    // about the code.
    if (c.code == 21) {
      EXPECT_NE(host.messages[0].text.find("/dev/ttyUSB1: No such file or directory"),
                std::string::npos)
          << host.messages[0].text;
    }
    if (c.runs) {
      ASSERT_TRUE(session.RunToEnd());
      EXPECT_EQ(ProgramExitStatus(), ExitStatus::kAllWritten);
      EXPECT_FALSE(fs::is_empty(session.program_folder()));
    } else {
      // A refused start gives a single message, terminates once, shows no task information and
      // leaves the program folder empty.
      EXPECT_EQ(host.messages.size(), 1u);
      EXPECT_EQ(host.terminated, 1);
      EXPECT_TRUE(host.task_information.empty());
      EXPECT_EQ(ProgramExitStatus(), ExitStatus::kCouldNotStart);
      if (c.scripted) {
        EXPECT_FALSE(params::Read(keys::kRunningDualTask));
      }
      EXPECT_TRUE(fs::is_empty(session.program_folder()));
    }
  }
}

}  // namespace
}  // namespace dualtask

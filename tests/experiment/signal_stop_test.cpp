#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "experiment/headless_session.h"
#include "experiment/program_end.h"
#include "experiment/session.h"
#include "params/parameter_store.h"

namespace dualtask {
namespace {

namespace fs = std::filesystem;
namespace keys = params::keys;

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A study script's kill during the real run: the run ends at the next trial start, well before
// its time, with every file and the log written, and the script learns that it is short.
TEST(SignalStopTest, ASignalInTheRealRunWritesItsFilesAndEndsWithNotAllWritten) {
  for (const bool scripted : {true, false}) {
    SCOPED_TRACE(scripted ? "scripted" : "operator");
    HeadlessSettings settings;
    settings.exercise_duration = 0;
    settings.dual_task_duration = 60;
    settings.scripted_start = scripted;
    HeadlessSession session(settings);
    session.Start();
    session.Refreshes(300);
    ASSERT_TRUE(session.experiment().RunInProgress());
    EXPECT_EQ(session.experiment().StopForSignal("SIGTERM"), ExitStatus::kNotAllWritten);
    // A second look at the same signal changes nothing.
    EXPECT_EQ(session.experiment().StopForSignal("SIGTERM"), ExitStatus::kNotAllWritten);
    // At most one trial (2.3 s at 100 Hz) goes on.
    const uint64_t stopped_at = session.TotalRefreshes();
    ASSERT_TRUE(session.RunToEnd());
    EXPECT_LE(session.TotalRefreshes() - stopped_at, 240u);

    EXPECT_EQ(ProgramExitStatus(), ExitStatus::kNotAllWritten);
    EXPECT_EQ(session.host().terminated, 1);
    EXPECT_EQ(session.host().log_control_shown, 0);  // nobody is there to press its buttons
    EXPECT_FALSE(params::Read(keys::kRunningDualTask));
    const std::string folder = session.program_folder() + "07/";
    EXPECT_NE(FileText(folder + "Events/07Events.txt").find("\tF\t"), std::string::npos);
    const std::string log = FileText(folder + "Logs/07DualTaskLog.txt");
    const std::size_t note = log.find("The run was stopped by SIGTERM after ");
    ASSERT_NE(note, std::string::npos) << log;
    EXPECT_NE(log.find(" s of 60 s.", note), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(folder + "Journal"));
  }
}

// Before the real run nothing is worth writing: the session ends as one that could not start.
TEST(SignalStopTest, ASignalBeforeTheRealRunEndsTheSessionWithoutAnyFile) {
  const struct {
    const char* name;
    uint16_t exercise;
    uint64_t refreshes;  // played after the start; none: the instruction screen is still up
    bool start;
  } cases[] = {
      {"at the instruction screen", 0, 0, false},
      {"in the exercise run", 5, 200, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessSettings settings;
    settings.exercise_duration = c.exercise;
    settings.dual_task_duration = 60;
    settings.scripted_start = true;
    HeadlessSession session(settings);
    if (c.start) {
      session.Start();
      session.Refreshes(c.refreshes);
      ASSERT_TRUE(session.experiment().RunInProgress());
    }
    EXPECT_EQ(session.experiment().StopForSignal("SIGHUP"), ExitStatus::kCouldNotStart);
    EXPECT_FALSE(session.experiment().RunInProgress());
    EXPECT_EQ(ProgramExitStatus(), ExitStatus::kCouldNotStart);
    EXPECT_EQ(session.host().terminated, 1);
    EXPECT_FALSE(params::Read(keys::kRunningDualTask));
    EXPECT_TRUE(fs::is_empty(session.program_folder()));
  }
}

}  // namespace
}  // namespace dualtask

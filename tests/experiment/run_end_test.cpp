#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "core/log.h"
#include "experiment/headless_session.h"
#include "experiment/program_end.h"
#include "export/standard_outputs.h"
#include "params/parameter_store.h"
#include "recording/journal/recovery.h"
#include "report/run_report.h"
#include "support/session_parts.h"

namespace dualtask {
namespace {

namespace fs = std::filesystem;
namespace keys = params::keys;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A store that another process holds locked: its next `busy_writes` writes fail as SQLite's do
// when the busy timeout runs out. Reads still work.
class BusyStore final : public params::StoreBackend {
 public:
  explicit BusyStore(std::shared_ptr<params::StoreBackend> inner) : inner_(std::move(inner)) {}
  int busy_writes = 0;

  void CreateKey(std::string_view path) override { inner_->CreateKey(path); }
  bool KeyExists(std::string_view path) override { return inner_->KeyExists(path); }
  std::vector<std::string> SubKeys(std::string_view path) override { return inner_->SubKeys(path); }
  bool DeleteKey(std::string_view path) override { return inner_->DeleteKey(path); }
  std::optional<params::RegValue> GetValue(std::string_view path, std::string_view name) override {
    return inner_->GetValue(path, name);
  }
  // Called before every write that goes through.
  std::function<void(std::string_view path, std::string_view name, const params::RegValue& value)>
      before_write;

  void SetValue(std::string_view path, std::string_view name,
                const params::RegValue& value) override {
    if (busy_writes == 0 && before_write) before_write(path, name, value);
    if (busy_writes > 0) {
      --busy_writes;
      throw params::StoreError("database is locked");
    }
    inner_->SetValue(path, name, value);
  }
  std::vector<params::NamedValue> Values(std::string_view path) override {
    return inner_->Values(path);
  }
  bool DeleteValue(std::string_view path, std::string_view name) override {
    return inner_->DeleteValue(path, name);
  }
  bool SetValuesIfEmpty(std::string_view path,
                        const std::vector<params::NamedValue>& values) override {
    return inner_->SetValuesIfEmpty(path, values);
  }

 private:
  std::shared_ptr<params::StoreBackend> inner_;
};

HeadlessSettings ScriptedSession() {
  HeadlessSettings settings;
  settings.exercise_duration = 0;
  settings.dual_task_duration = 5;
  settings.scripted_start = true;
  return settings;
}

class RunEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StoreRetryPolicy policy;
    policy.attempts = 5;
    policy.sleep = [this](std::chrono::milliseconds) { ++sleeps_; };
    SetStoreRetryPolicy(policy);
  }
  void TearDown() override { SetStoreRetryPolicy({}); }

  // Puts a BusyStore in front of the session's store.
  std::shared_ptr<BusyStore> MakeStoreBusy() {
    auto busy = std::make_shared<BusyStore>(params::GetStoreBackend());
    params::SetStoreBackend(busy);
    params::OpenParameterStore("QAV");
    return busy;
  }

  static std::vector<std::string> ResultFiles(const std::string& folder) {
    return {folder + "07/Events/07Events.txt", folder + "07/07Track.txt", folder + "07/07Mem.txt",
            folder + "07/Logs/07MemCheck.txt", folder + "07/Logs/07DualTaskLog.txt"};
  }

  int sleeps_ = 0;
};

// A store that is busy when the run ends never costs the files or the log. The scores and the
// flag follow once it frees; a store that never frees in time ends the program with the status of
// a run whose results are not all written.
TEST_F(RunEndTest, BusyStoreAtTheEndStillWritesFilesAndLog) {
  const struct {
    int busy_writes;
    ExitStatus status;
    bool scores_and_flag_written;
  } cases[] = {
      {0, ExitStatus::kAllWritten, true},
      {3, ExitStatus::kAllWritten, true},         // frees while the end retries
      {1000, ExitStatus::kNotAllWritten, false},  // held beyond every retry
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.busy_writes);
    sleeps_ = 0;
    HeadlessSession session(ScriptedSession());
    auto store = MakeStoreBusy();
    session.Start();
    session.Refreshes(400);
    store->busy_writes = c.busy_writes;
    ASSERT_TRUE(session.RunToEnd());
    store->busy_writes = 0;

    EXPECT_EQ(ProgramExitStatus(), c.status);
    EXPECT_EQ(session.host().terminated, 1);
    for (const std::string& path : ResultFiles(session.program_folder())) {
      EXPECT_TRUE(fs::file_size(path) > 0) << path;
    }
    const std::string log = ReadFile(ResultFiles(session.program_folder())[4]);
    EXPECT_EQ(log.find("did not take the scores") != std::string::npos, c.busy_writes > 0);
    EXPECT_EQ(!params::Read(keys::kRunningDualTask), c.scores_and_flag_written);
    if (c.scores_and_flag_written) {
      EXPECT_EQ(params::Read(keys::kResultsDualTaskScore), session.experiment().ComputeScore());
      EXPECT_EQ(params::Read(keys::kResultsDualTaskNominalScore),
                SessionParts(session.experiment()).score.nominal());
    }
    EXPECT_EQ(sleeps_ > 0, c.busy_writes > 0);
    // The files are safe whatever the store did: no journal is left.
    EXPECT_TRUE(journal::FindJournals(session.program_folder()).empty());
  }
}

// A full disk under one result file: the box names the file and the reason, the program still
// lowers the flag and ends with the status of results not all written, and the run's journal
// stays, so that dualtask-recover writes the results once there is room again.
TEST_F(RunEndTest, FullDiskKeepsTheJournalForRecovery) {
  HeadlessSession session(ScriptedSession());
  const std::string folder = session.program_folder();
  fs::create_directories(folder + "07/Events");
  fs::create_symlink("/dev/full", folder + "07/Events/07Events.txt");
  session.Start();
  ASSERT_TRUE(session.RunToEnd());

  EXPECT_EQ(ProgramExitStatus(), ExitStatus::kNotAllWritten);
  EXPECT_FALSE(params::Read(keys::kRunningDualTask));
  ASSERT_FALSE(session.host().messages.empty());
  EXPECT_NE(session.host().messages[0].text.find("07Events.txt\": No space left on device."),
            std::string::npos)
      << session.host().messages[0].text;
  const std::vector<std::string> kept = journal::UnfinishedJournals(folder);
  ASSERT_EQ(kept.size(), 1u);

  // Room again: the recovery appends a whole run to every file, the event file included.
  fs::remove(folder + "07/Events/07Events.txt");
  const journal::RecoveryOutcome outcome =
      journal::RecoverJournal(kept[0], folder, 45300.0, &session.host(), StandardPostRunOutputs());
  EXPECT_EQ(outcome.kind, journal::RecoveryOutcome::Kind::Recovered) << outcome.summary;
  const std::string events = ReadFile(folder + "07/Events/07Events.txt");
  EXPECT_NE(events.find("\tS\t"), std::string::npos);
  EXPECT_NE(events.find("\tF\t"), std::string::npos);  // the run had ended before the disk filled
  EXPECT_NE(ReadFile(folder + "07/Logs/07DualTaskLog.txt").find("Recovered by dualtask-recover"),
            std::string::npos);
  // The files the run's end did write are left as they were: each holds the run once.
  for (const char* written : {"07/07Track.txt", "07/07Mem.txt", "07/Logs/07MemCheck.txt"}) {
    const std::string text = ReadFile(folder + written);
    EXPECT_EQ(text.find("Parameters."), text.rfind("Parameters.")) << written;
  }
  EXPECT_TRUE(journal::FindJournals(folder).empty());
}

TEST_F(RunEndTest, OperatorStartEndsWithTheStatusOfItsFiles) {
  for (const bool disk_full : {false, true}) {
    SCOPED_TRACE(disk_full);
    HeadlessSettings settings = ScriptedSession();
    settings.scripted_start = false;
    HeadlessSession session(settings);
    if (disk_full) {
      fs::create_directories(session.program_folder() + "07");
      fs::create_symlink("/dev/full", session.program_folder() + "07/07Mem.txt");
    }
    session.Start();
    ASSERT_TRUE(session.RunToEnd());
    EXPECT_EQ(session.host().log_control_shown, 1);
    EXPECT_EQ(ProgramExitStatus(),
              disk_full ? ExitStatus::kNotAllWritten : ExitStatus::kAllWritten);
    EXPECT_EQ(journal::FindJournals(session.program_folder()).size(), disk_full ? 1u : 0u);
  }
}

// What a starting script reads once RUNNING/DUAL_TASK falls is on the disk before it falls: every
// result file and the log complete, the scores in the store. The report, which nothing reads at
// the flag, is drawn after it (before the program ends), so the flag waits for no drawing.
TEST_F(RunEndTest, TheFlagFallsOnlyOnceFilesLogAndScoresAreWritten) {
  class ReportAfterTheFlag final : public report::SessionReportOutput {
   public:
    bool Save(report::SessionReport&, const std::string&) override {
      saved_after_flag = flag_lowered != nullptr && *flag_lowered;
      ++saves;
      return true;
    }
    void ShowSaved() override {}
    const bool* flag_lowered = nullptr;
    bool saved_after_flag = false;
    int saves = 0;
  } report;
  HeadlessSettings settings = ScriptedSession();
  settings.report_output = &report;
  HeadlessSession session(settings);
  auto store = MakeStoreBusy();
  bool lowered = false;
  report.flag_lowered = &lowered;
  std::vector<std::string> missing_at_flag;
  bool scores_at_flag = false;
  store->before_write = [&](std::string_view path, std::string_view name,
                            const params::RegValue& value) {
    if (name != "DUAL_TASK" || path.find("RUNNING") == std::string_view::npos) return;
    // false: a DWORD 0 (or its text in a store that keeps text).
    if (value.dword != 0 || (value.type == params::RegType::Sz && value.sz != "0")) return;
    lowered = true;
    missing_at_flag.clear();
    for (const std::string& file : ResultFiles(session.program_folder())) {
      std::error_code error;
      if (fs::file_size(file, error) == 0 || error) missing_at_flag.push_back(file);
    }
    const std::string log = ReadFile(ResultFiles(session.program_folder())[4]);
    // The log is the run's own, whole: it ends with the run's last line, not cut short.
    if (log.empty() || log.substr(log.size() - 2) != "\r\n") missing_at_flag.push_back("log end");
    scores_at_flag = params::Read(keys::kResultsDualTaskNominalScore) ==
                     static_cast<int32_t>(SessionParts(session.experiment()).score.nominal());
  };
  session.Start();
  ASSERT_TRUE(session.RunToEnd());
  store->before_write = nullptr;
  EXPECT_EQ(ProgramExitStatus(), ExitStatus::kAllWritten);
  EXPECT_TRUE(lowered);
  EXPECT_TRUE(missing_at_flag.empty()) << missing_at_flag.front();
  EXPECT_TRUE(scores_at_flag);
  EXPECT_EQ(report.saves, 1);
  EXPECT_TRUE(report.saved_after_flag);
}

// A session that cannot start ends once, lowering the flag a script waits for, with a status that
// differs from both a finished run and one with lost results.
TEST_F(RunEndTest, SessionThatCannotStartEndsOnceWithItsOwnStatus) {
  HeadlessSession session(ScriptedSession());
  auto store = MakeStoreBusy();
  store->busy_writes = 2;  // the flag is written on the third try
  EndSessionThatCouldNotStart(session.host(), true);
  EndSessionThatCouldNotStart(session.host(), true);
  EXPECT_EQ(ProgramExitStatus(), ExitStatus::kCouldNotStart);
  EXPECT_EQ(session.host().terminated, 1);
  EXPECT_FALSE(params::Read(keys::kRunningDualTask));
  EXPECT_EQ(sleeps_, 2);
  EXPECT_TRUE(SessionEndedBeforeRun());
}

}  // namespace
}  // namespace dualtask

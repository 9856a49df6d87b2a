#include "recording/journal/recovery.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "core/log.h"
#include "experiment/headless_session.h"
#include "experiment/session.h"
#include "export/standard_outputs.h"
#include "recording/journal/journal_format.h"
#include "recording/journal/run_journal.h"
#include "recording/result_files.h"
#include "recording/result_files_fixture.h"
#include "support/fake_host.h"

namespace dualtask {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempFolder;

constexpr DateTime kRecoveryTime = 45300.5;

// Every file below `folder` by its relative path, journals left out.
std::map<std::string, std::string> FilesBelow(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = fs::relative(entry.path(), folder).string();
    if (entry.path().extension() == ".journal" || path.front() == '.') continue;
    files[path] = ReadFile(entry.path().string());
  }
  return files;
}

// The lines of a result file without those that hold the time of writing.
std::string WithoutWritingTime(const std::string& text) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(start, end - start);
    if (line.rfind("  Date and time", 0) != 0) out += line;
    start = end;
  }
  return out;
}

std::vector<std::string> EventLines(const std::string& events_file) {
  std::vector<std::string> lines;
  for (const std::string& line : test::Lines(events_file)) {
    if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])) &&
        line.find('\t') != std::string::npos) {
      lines.push_back(line);
    }
  }
  return lines;
}

HeadlessSettings Settings(const std::string& folder, uint32_t seed) {
  HeadlessSettings settings;
  settings.program_folder = folder;
  settings.exercise_duration = 3;
  settings.dual_task_duration = 60;
  settings.remember_movements = true;
  settings.show_scores = true;
  settings.scripted_start = true;
  settings.seed = seed;
  return settings;
}

// A participant who answers now and then and lets the cursor drift into errors.
void Schedule(HeadlessSession& session) {
  for (uint64_t r = 30; r < 7000; r += 97) {
    session.Schedule({1, r, HeadlessInput::Kind::KeyPress, r % 3 ? '.' : 'n'});
    session.Schedule({1, r + 11, HeadlessInput::Kind::MouseX, static_cast<int32_t>(470 + r % 80)});
  }
}

// A run cut off part-way (the program object goes away without ending it, as in a crash that
// still let the journal's last batch out) is recovered into the very files the program writes at
// its end, with the events up to the cut, and the saved log says so.
TEST(RunRecoveryTest, CutOffRunGivesTheFilesOfARunStoppedAtItsLastEvent) {
  TempFolder crashed;
  TempFolder reference;
  ResultSources live;
  std::unique_ptr<EventList> live_events = std::make_unique<EventList>();
  {
    HeadlessSession session(Settings(crashed.path(), 7));
    Schedule(session);
    session.Start();
    session.Refreshes(300 + 2500);  // the exercise and 25 s of the real run
    ASSERT_EQ(session.RunsStarted(), 2);
    ASSERT_FALSE(session.Finished());
    live = session.experiment().CollectResultSources();
    live_events->records = session.events().records;
    live_events->count = session.events().count;
  }
  const std::vector<std::string> journals = journal::UnfinishedJournals(crashed.path());
  ASSERT_EQ(journals.size(), 1u);
  EXPECT_EQ(journals[0].rfind(crashed.path() + "07/Journal/07DL-", 0), 0u) << journals[0];
  EXPECT_NE(journal::UnfinishedRunsNotice(journals).find("dualtask-recover"), std::string::npos);

  // What the program would have written had the run stopped there.
  live.events = live_events.get();
  live.program_folder = reference.path();
  live.host = nullptr;
  ASSERT_TRUE(WriteResultFiles(live));

  test::FakeHost host;
  const journal::RecoveryOutcome outcome = journal::RecoverJournal(
      journals[0], crashed.path(), kRecoveryTime, &host, StandardPostRunOutputs());
  EXPECT_EQ(outcome.kind, journal::RecoveryOutcome::Kind::Recovered) << outcome.summary;
  EXPECT_TRUE(host.messages.empty());

  std::map<std::string, std::string> recovered = FilesBelow(crashed.path());
  const std::map<std::string, std::string> expected = FilesBelow(reference.path());
  const std::string log = recovered["07/Logs/07DualTaskLog.txt"];
  recovered.erase("07/Logs/07DualTaskLog.txt");
  // The run's own log, named after its start, is the same: no later run has saved its own.
  const auto own_log = std::find_if(recovered.begin(), recovered.end(), [](const auto& file) {
    return file.first.rfind("07/Logs/07DualTaskLogDL-", 0) == 0;
  });
  ASSERT_NE(own_log, recovered.end());
  EXPECT_EQ(own_log->second, log);
  recovered.erase(own_log);
  // The outputs made after the result files come with the recovered run too: the dataset gets
  // the run, its trials up to the cut.
  std::map<std::string, std::string> dataset;
  for (auto it = recovered.begin(); it != recovered.end();) {
    if (it->first.rfind("bids/", 0) == 0) {
      dataset.insert(*it);
      it = recovered.erase(it);
    } else {
      ++it;
    }
  }
  const std::string beh = "bids/sub-07/beh/sub-07_task-dualtask_run-1_beh.tsv";
  std::string dataset_files;
  for (const auto& entry : dataset) dataset_files += entry.first + " ";
  ASSERT_TRUE(dataset.count(beh)) << "the recovered run's dataset holds: " << dataset_files;
  EXPECT_TRUE(dataset.count("bids/dataset_description.json"));
  EXPECT_TRUE(dataset.count("bids/sub-07/beh/sub-07_task-dualtask_run-1_beh.json"));
  EXPECT_GT(std::count(dataset[beh].begin(), dataset[beh].end(), '\n'), 2);  // header and trials
  // The display facts the journal kept from the timer reach the sidecar.
  ASSERT_FALSE(live.display_back_end.empty());
  const std::string& sidecar = dataset["bids/sub-07/beh/sub-07_task-dualtask_run-1_beh.json"];
  EXPECT_NE(sidecar.find("\"" + live.display_back_end + "\""), std::string::npos) << sidecar;
  ASSERT_EQ(recovered.size(), expected.size());
  for (const auto& [path, text] : expected) {
    SCOPED_TRACE(path);
    EXPECT_EQ(WithoutWritingTime(recovered[path]), WithoutWritingTime(text));
  }
  EXPECT_GT(EventLines(recovered["07/Events/07EventsDL.txt"]).size(), 1000u);
  EXPECT_NE(log.find("Dual task session started at"), std::string::npos);
  EXPECT_NE(log.find("Recovered by dualtask-recover"), std::string::npos);
  EXPECT_NE(log.find(journals[0]), std::string::npos);

  // The journal is gone with its folder: a second call finds nothing and changes nothing.
  EXPECT_FALSE(fs::exists(fs::path(journals[0]).parent_path()));
  EXPECT_TRUE(journal::FindJournals(crashed.path()).empty());
  const auto before = FilesBelow(crashed.path());
  EXPECT_TRUE(journal::UnfinishedJournals(crashed.path()).empty());
  EXPECT_EQ(FilesBelow(crashed.path()), before);
}

// A run that ends normally leaves no journal, and neither does its exercise run.
TEST(RunRecoveryTest, FinishedRunLeavesNoJournal) {
  TempFolder folder;
  HeadlessSession session(Settings(folder.path(), 3));
  session.Start();
  session.Refreshes(100);
  EXPECT_TRUE(journal::FindJournals(folder.path()).empty()) << "the exercise is not journaled";
  session.Refreshes(500);
  ASSERT_EQ(session.RunsStarted(), 2);
  const std::vector<std::string> running = journal::FindJournals(folder.path());
  ASSERT_EQ(running.size(), 1u);
  // A program writing its journal holds it: a recovery leaves it alone.
  EXPECT_TRUE(journal::JournalInUse(running[0]));
  EXPECT_TRUE(journal::UnfinishedJournals(folder.path()).empty());
  EXPECT_EQ(journal::RecoverJournal(running[0], folder.path(), kRecoveryTime, nullptr,
                                    StandardPostRunOutputs())
                .kind,
            journal::RecoveryOutcome::Kind::InUse);
  ASSERT_TRUE(session.RunToEnd());
  EXPECT_TRUE(journal::FindJournals(folder.path()).empty());
  EXPECT_FALSE(fs::exists(folder.path() + "07/Journal"));
}

// A crash tears the journal's last frame anywhere: what comes before the tear is kept whole.
TEST(RunRecoveryTest, TornJournalKeepsEveryWholeFrame) {
  TempFolder folder;
  {
    HeadlessSession session(Settings(folder.path(), 5));
    session.Start();
    session.Refreshes(300 + 800);
    ASSERT_EQ(session.RunsStarted(), 2);
    ASSERT_GT(session.events().count, 100);
  }
  const std::vector<std::string> journals = journal::FindJournals(folder.path());
  ASSERT_EQ(journals.size(), 1u);
  const std::string whole = ReadFile(journals[0]);
  const journal::Contents full = journal::ReadJournal(journals[0]);
  ASSERT_TRUE(full.readable);
  ASSERT_GT(full.events.size(), 100u);

  // The first frame holds the run's parameters; a cut a little past it keeps only a few events.
  uint32_t header_size = 0;
  const std::size_t mark = journal::kMark.size();
  std::memcpy(&header_size, whole.data() + mark, sizeof header_size);
  const std::size_t early_cut = mark + 8 + header_size + 100;
  ASSERT_LT(early_cut, whole.size() / 2);
  const std::size_t cuts[] = {whole.size() - 1, whole.size() - 200, whole.size() / 2, early_cut};
  std::size_t previous = full.events.size();
  for (const std::size_t cut : cuts) {
    SCOPED_TRACE(cut);
    fs::resize_file(journals[0], cut);
    const journal::Contents torn = journal::ReadJournal(journals[0]);
    ASSERT_TRUE(torn.readable);
    EXPECT_LE(torn.events.size(), previous);
    for (std::size_t k = 0; k < torn.events.size(); ++k) {
      ASSERT_EQ(torn.events[k].kind, full.events[k].kind) << k;
      ASSERT_EQ(torn.events[k].time, full.events[k].time) << k;
    }
    previous = torn.events.size();
  }
  // A journal torn inside its header has nothing to recover from.
  fs::resize_file(journals[0], 300);
  EXPECT_FALSE(journal::ReadJournal(journals[0]).readable);
  // Damage inside the file costs the damaged frame, it does not make the journal unreadable.
  std::string damaged = whole;
  damaged[whole.size() / 2] ^= 0x5A;
  { std::ofstream(journals[0], std::ios::binary | std::ios::trunc) << damaged; }
  const journal::Contents broken = journal::ReadJournal(journals[0]);
  EXPECT_TRUE(broken.readable);
  EXPECT_LT(broken.events.size(), full.events.size());
}

// A start names the journals left unfinished from their last bytes alone: a journal that ends
// with its completion mark is not named, and a large hand-made one is named without being read.
TEST(RunRecoveryTest, StartNamesUnfinishedJournalsWithoutReadingThem) {
  TempFolder folder;
  fs::create_directories(folder.path() + "07/Journal");
  const std::string crafted = folder.path() + "07/Journal/07DL-20240101-090000.journal";
  { std::ofstream(crafted, std::ios::binary) << std::string(16 << 20, 'V'); }
  std::string complete_bytes(journal::kMark);
  journal::AppendFrame(complete_bytes, "Hlayout=0\n");
  journal::AppendFrame(complete_bytes, std::string(1, journal::kCompleteFrame));
  const std::string complete = folder.path() + "07/Journal/07DL-20240101-100000.journal";
  { std::ofstream(complete, std::ios::binary) << complete_bytes; }
  EXPECT_TRUE(journal::EndsComplete(complete));
  EXPECT_FALSE(journal::EndsComplete(crafted));
  EXPECT_EQ(journal::UnfinishedJournals(folder.path()), std::vector<std::string>{crafted});
}

// The real thing: a session playing in real time in a child process is killed at a random
// moment. Its recovered event file holds every event the child had recorded one second before the
// kill, and nothing that the same session would not have recorded.
TEST(RunRecoveryTest, KilledRunLosesAtMostTheLastSecond) {
  TempFolder folder;
  std::random_device entropy;
  const uint32_t seed = entropy() % 1000 + 1;
  std::mt19937 random(entropy());
  const auto kill_after =
      std::chrono::milliseconds(std::uniform_int_distribution<int>(1200, 3500)(random));
  SCOPED_TRACE("seed " + std::to_string(seed) + ", kill after " +
               std::to_string(kill_after.count()) + " ms");

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    HeadlessSettings settings = Settings(folder.path(), seed);
    settings.exercise_duration = 0;
    HeadlessSession session(settings);
    Schedule(session);
    session.Start();
    // 100 refreshes a second, as a 100 Hz display gives them; after each, the events so far.
    auto next = std::chrono::steady_clock::now();
    for (;;) {
      session.Refresh();
      const uint16_t count = session.events().count;
      if (::write(pipe_fds[1], &count, sizeof count) != sizeof count) ::_exit(3);
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
    }
  }
  ::close(pipe_fds[1]);
  ::fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
  std::vector<std::pair<std::chrono::steady_clock::time_point, uint16_t>> progress;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < kill_after) {
    uint16_t count = 0;
    while (::read(pipe_fds[0], &count, sizeof count) == sizeof count) {
      progress.emplace_back(std::chrono::steady_clock::now(), count);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const auto killed_at = std::chrono::steady_clock::now();
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(pipe_fds[0]);
  ASSERT_TRUE(WIFSIGNALED(status));

  uint16_t recorded_a_second_before = 0;
  for (const auto& [when, count] : progress) {
    if (when <= killed_at - std::chrono::seconds(1)) recorded_a_second_before = count;
  }
  ASSERT_GT(recorded_a_second_before, 0);

  const std::vector<std::string> journals = journal::UnfinishedJournals(folder.path());
  ASSERT_EQ(journals.size(), 1u);
  ASSERT_EQ(journal::RecoverJournal(journals[0], folder.path(), kRecoveryTime, nullptr,
                                    StandardPostRunOutputs())
                .kind,
            journal::RecoveryOutcome::Kind::Recovered);
  const std::vector<std::string> recovered =
      EventLines(ReadFile(folder.path() + "07/Events/07EventsDL.txt"));
  EXPECT_GE(recovered.size(), recorded_a_second_before);

  // The same session played to its end records the recovered events first.
  TempFolder whole_folder;
  HeadlessSettings settings = Settings(whole_folder.path(), seed);
  settings.exercise_duration = 0;
  HeadlessSession whole(settings);
  Schedule(whole);
  whole.Start();
  ASSERT_TRUE(whole.RunToEnd());
  const std::vector<std::string> all =
      EventLines(ReadFile(whole_folder.path() + "07/Events/07EventsDL.txt"));
  ASSERT_GE(all.size(), recovered.size());
  for (std::size_t i = 0; i < recovered.size(); ++i) {
    // Wall-clock fields differ: the child's clock is the virtual one as well, so they do not.
    ASSERT_EQ(recovered[i], all[i]) << "event " << i + 1;
  }
}

}  // namespace
}  // namespace dualtask

// A disk that stalls while the run goes on: the journal's ring names it on standard error at three
// quarters, before anything is left out; a full ring leaves events out of the journal only, the
// reader counts them as lost, and the log's note at the run's end says how many.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "recording/journal/journal_reader.h"
#include "recording/journal/run_journal.h"
#include "recording/result_files_fixture.h"

namespace dualtask {
namespace {

using test::TempFolder;

EventRecord Event(uint32_t number) {
  EventRecord record;
  std::memset(static_cast<void*>(&record), 0, sizeof record);
  record.time = number * 0.001L;
  record.kind = 'M';
  return record;
}

int Count(const std::string& text, const std::string& what) {
  int count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

TEST(JournalRingTest, AStalledDiskIsNamedBeforeEventsAreLeftOutAndTheLostAreCounted) {
  TempFolder folder;
  test::EventListBuilder events;
  const ResultSources sources = test::SampleSources(folder.path(), &events.list(), nullptr);
  std::atomic<bool> stalled{true};
  std::atomic<int> batches{0};
  journal::RunJournal::SetWriterHookForTesting([&] {
    while (stalled.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++batches;
  });
  const std::string path = folder.path() + "run.journal";
  constexpr uint32_t kLeftOut = 10;
  {
    journal::RunJournal journal(path, sources, {});
    const RunCounters counters;
    uint32_t number = 0;
    const auto publish_to = [&](uint32_t last) {
      while (number < last) {
        ++number;
        journal.Publish(static_cast<uint16_t>(number), Event(number), counters);
      }
    };
    testing::internal::CaptureStderr();
    publish_to(journal::RunJournal::kWarnBacklog - 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    testing::internal::CaptureStderr();
    publish_to(journal::RunJournal::kRingSize + kLeftOut);
    const std::string warned = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Count(warned, "the run journal's disk has not taken the run's events"), 1) << warned;

    // The disk comes back: the writer takes the whole ring (its next batch begins after that).
    const int taken = batches.load();
    stalled.store(false);
    for (int waited = 0; batches.load() < taken + 2 && waited < 5000; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(batches.load(), taken + 2);
    publish_to(journal::RunJournal::kRingSize + kLeftOut + 20);
    ASSERT_TRUE(journal.Finish()) << journal.failure();
    const std::string note = journal.LagNote();
    EXPECT_NE(
        note.find("up to " + std::to_string(journal::RunJournal::kRingSize) + " events waited"),
        std::string::npos)
        << note;
    EXPECT_NE(note.find(std::to_string(kLeftOut) + " events were left out of the journal"),
              std::string::npos)
        << note;
    journal.Keep();
  }
  journal::RunJournal::SetWriterHookForTesting({});

  const journal::Contents contents = journal::ReadJournal(path);
  ASSERT_TRUE(contents.readable) << contents.problem;
  EXPECT_EQ(contents.events.size(), journal::RunJournal::kRingSize + 20);
  ASSERT_EQ(contents.lost.size(), 1u);
  EXPECT_EQ(contents.lost[0].after_event, journal::RunJournal::kRingSize);
  EXPECT_EQ(contents.lost[0].events, kLeftOut);
  EXPECT_EQ(contents.frames_skipped, 0u);
}

// A session that records faster than real time wakes the writer by the ring's backlog many times
// a period: those batches are written at once but share the period's sync, so the syncs keep the
// pace of the wall clock. A batch the writer takes at its period, as in every real run, is synced
// at once.
TEST(JournalRingTest, BatchesAheadOfTheClockShareASyncAndATimedBatchIsSyncedAtOnce) {
  TempFolder folder;
  test::EventListBuilder events;
  const ResultSources sources = test::SampleSources(folder.path(), &events.list(), nullptr);
  std::atomic<int> batches{0};
  std::atomic<int> syncs{0};
  journal::RunJournal::SetWriterHookForTesting([&] { ++batches; });
  journal::RunJournal::SetBatchSyncHookForTesting([&] { ++syncs; });
  const auto wait_for = [](const std::atomic<int>& count, int at_least) {
    for (int waited = 0; count.load() < at_least && waited < 5000; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return count.load() >= at_least;
  };
  const std::string path = folder.path() + "run.journal";
  constexpr int kBursts = 6;
  constexpr uint32_t kEvents = kBursts * journal::RunJournal::kWakeBacklog + 5;
  {
    journal::RunJournal journal(path, sources, {});
    const auto begun = std::chrono::steady_clock::now();
    uint32_t number = 0;
    for (int burst = 0; burst < kBursts; ++burst) {
      const int taken = batches.load();
      for (uint32_t i = 0; i < journal::RunJournal::kWakeBacklog; ++i) {
        ++number;
        journal.Publish(static_cast<uint16_t>(number), Event(number), {});
      }
      ASSERT_TRUE(wait_for(batches, taken + 1));
    }
    const auto periods =
        (std::chrono::steady_clock::now() - begun) / journal::RunJournal::kWritePeriod;
    // One sync per period that passed, and the one that may have been due as the bursts began.
    EXPECT_LE(syncs.load(), periods + 1) << batches.load() << " batches";

    // At the pace of a real run: once the bursts' last sync is behind (a period after their last
    // batch), a few events are taken at the writer's period and synced then, before any end.
    std::this_thread::sleep_for(journal::RunJournal::kWritePeriod * 3 / 2);
    const int synced = syncs.load();
    while (number < kEvents) {
      ++number;
      journal.Publish(static_cast<uint16_t>(number), Event(number), {});
    }
    EXPECT_TRUE(wait_for(syncs, synced + 1));
    ASSERT_TRUE(journal.Finish()) << journal.failure();
    journal.Keep();
  }
  journal::RunJournal::SetWriterHookForTesting({});
  journal::RunJournal::SetBatchSyncHookForTesting({});
  const journal::Contents contents = journal::ReadJournal(path);
  ASSERT_TRUE(contents.readable) << contents.problem;
  EXPECT_EQ(contents.events.size(), kEvents);
  EXPECT_TRUE(contents.lost.empty());
}

TEST(JournalRingTest, AWriterThatKeepsUpLeavesNoNote) {
  TempFolder folder;
  test::EventListBuilder events;
  const ResultSources sources = test::SampleSources(folder.path(), &events.list(), nullptr);
  const std::string path = folder.path() + "run.journal";
  journal::RunJournal journal(path, sources, {});
  for (uint32_t number = 1; number <= 100; ++number) {
    journal.Publish(static_cast<uint16_t>(number), Event(number), {});
  }
  ASSERT_TRUE(journal.Finish()) << journal.failure();
  EXPECT_EQ(journal.LagNote(), "");
  journal.Keep();
}

}  // namespace
}  // namespace dualtask

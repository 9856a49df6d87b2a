/*
 * Runs MarkerSender against a fake device and compares what the device took with what the sender
 * recorded. The output object is moved into the sender, so each test keeps its own pointer to the
 * Shared block, through which it scripts answers, stalls the device or reads the list of writes.
 * Each test sends its markers and then calls Drain before it judges the record, because the sends
 * do not wait for the device. Where markers may be refused, the checks balance written against
 * busy instead of expecting a fixed split.
 */
#include "trigger/marker_sender.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "trigger/fake_trigger_output.h"

namespace dualtask::trigger {
namespace {

using std::chrono::milliseconds;

// Gathers the entries that can be read among the reserved places, in index order. A place for
// which Recorded returns false is skipped, so the result can be shorter than Reserved(), and the
// size checks in the tests notice an entry that is absent.
std::vector<SentMarker> Record(const MarkerSender& sender) {
  std::vector<SentMarker> markers;
  for (std::size_t i = 0; i < sender.Reserved(); ++i) {
    SentMarker m;
    if (sender.Recorded(i, &m)) markers.push_back(m);
  }
  return markers;
}

TEST(MarkerSenderTest, WritesInOrderAndStampsEachWriteAfterItsOnset) {
  auto shared = std::make_shared<FakeTriggerOutput::Shared>();
  MarkerSender sender(std::make_unique<FakeTriggerOutput>(shared));
  for (uint8_t code = 1; code <= 50; ++code) {
    // The onset in seconds is derived from the code, so every record can be matched to its own
    // marker: code 7 must come back with 3.5.
    sender.Send(1, Marker::kProbeInSet, code, code * 0.5, MarkerClock::now());
  }
  ASSERT_TRUE(sender.Drain(milliseconds(2000)));
  std::vector<int> expected;
  for (int code = 1; code <= 50; ++code) expected.push_back(code);
  EXPECT_EQ(shared->writes, expected);
  const std::vector<SentMarker> record = Record(sender);
  ASSERT_EQ(record.size(), 50u);
  for (const SentMarker& m : record) {
    EXPECT_EQ(m.outcome, WriteOutcome::kWritten);
    // The onset was read from the clock before Send was called, so a write stamped earlier would
    // mean that the wrong moment was recorded.
    EXPECT_GE(m.written, m.onset);
    EXPECT_DOUBLE_EQ(m.onset_s, m.code * 0.5);
  }
}

// What the device answers decides what is recorded: a busy device loses that one marker, a
// device that is gone loses every marker after it, and neither stops the sender.
TEST(MarkerSenderTest, BusyAndVanishedDevicesAreRecordedAsNotSent) {
  struct Case {
    const char* name;
    // Answers the device gives, one per write. Once they run out, writes succeed, so an empty
    // script is a device that takes everything.
    std::vector<WriteResult> script;
    std::vector<WriteOutcome> outcomes;  // of five markers
    // What GoneError() must return afterwards: 0 while the device is there, otherwise the error
    // that came with the kGone answer.
    int gone_error;
    uint64_t busy;
  };
  const WriteResult ok{};
  const WriteResult busy{WriteOutcome::kBusy, EAGAIN};
  const WriteResult gone{WriteOutcome::kGone, EIO};
  using W = WriteOutcome;
  // In the last case the script ends with the third answer, and a fourth write would succeed.
  // Markers four and five can therefore only be kGone if the sender remembers the loss.
  const std::vector<Case> cases = {
      {"all taken", {}, {W::kWritten, W::kWritten, W::kWritten, W::kWritten, W::kWritten}, 0, 0},
      {"one busy",
       {ok, busy},
       {W::kWritten, W::kBusy, W::kWritten, W::kWritten, W::kWritten},
       0,
       1},
      {"unplugged",
       {ok, ok, gone},
       {W::kWritten, W::kWritten, W::kGone, W::kGone, W::kGone},
       EIO,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto shared = std::make_shared<FakeTriggerOutput::Shared>();
    shared->script.assign(c.script.begin(), c.script.end());
    MarkerSender sender(std::make_unique<FakeTriggerOutput>(shared));
    for (int i = 0; i < 5; ++i) {
      sender.Send(1, Marker::kAnswerYes, static_cast<uint8_t>(10 + i), i, MarkerClock::now());
      // One at a time, so that a marker sent after the failure finds the device already gone.
      ASSERT_TRUE(sender.Drain(milliseconds(2000)));
    }
    std::vector<WriteOutcome> outcomes;
    for (const SentMarker& m : Record(sender)) outcomes.push_back(m.outcome);
    EXPECT_EQ(outcomes, c.outcomes);
    EXPECT_EQ(sender.GoneError(), c.gone_error);
    EXPECT_EQ(sender.BusyCount(), c.busy);
  }
}

// With a pulse length set, the fake logs each return to zero as -1, so two markers leave four
// entries: 21, -1, 31, -1.
TEST(MarkerSenderTest, ParallelPulsesGoBackToZeroAfterEachCode) {
  auto shared = std::make_shared<FakeTriggerOutput::Shared>();
  MarkerSender sender(std::make_unique<FakeTriggerOutput>(shared, milliseconds(2)));
  sender.Send(1, Marker::kRunStart, 21, 0, MarkerClock::now());
  sender.Send(1, Marker::kProbeInSet, 31, 0.1, MarkerClock::now());
  ASSERT_TRUE(sender.Drain(milliseconds(2000)));
  // The reset of the last pulse follows its record.
  for (int wait = 0; wait < 2000; ++wait) {
    {
      // The lock is held only for the look at the list and released before the sleep; otherwise
      // the fake could not add the entry being waited for.
      std::lock_guard<std::mutex> guard(shared->lock);
      // Leaving the loop proves nothing by itself. If the fourth entry never comes, the loop runs
      // out and the comparison below fails.
      if (shared->writes.size() == 4) break;
    }
    std::this_thread::sleep_for(milliseconds(1));
  }
  std::lock_guard<std::mutex> guard(shared->lock);
  EXPECT_EQ(shared->writes, (std::vector<int>{21, -1, 31, -1}));
}

// A device that stops taking bytes never holds up the caller: once the queue is full, markers are
// recorded as not sent at once, and those queued go out when the device moves again.
TEST(MarkerSenderTest, AStalledDeviceNeverHoldsUpTheCaller) {
  auto shared = std::make_shared<FakeTriggerOutput::Shared>();
  // Set before the sender exists, so that not even the first marker gets through early.
  shared->held = true;
  MarkerSender sender(std::make_unique<FakeTriggerOutput>(shared));
  const std::size_t count = MarkerSender::kQueueCapacity + 100;
  for (std::size_t i = 0; i < count; ++i) {
    sender.Send(1, Marker::kBoundaryError, 51, 0, MarkerClock::now());
  }
  // 99 and not 100, because one marker may already have left the queue and be stuck in the stalled
  // write, which frees a place for one more.
  EXPECT_GE(sender.BusyCount(), 99u);
  {
    // The flag changes under the lock and the notification follows, so a thread waiting on it
    // cannot miss the change.
    std::lock_guard<std::mutex> guard(shared->lock);
    shared->held = false;
  }
  shared->changed.notify_all();
  ASSERT_TRUE(sender.Drain(milliseconds(5000)));
  const std::vector<SentMarker> record = Record(sender);
  ASSERT_EQ(record.size(), count);
  std::size_t written = 0;
  for (const SentMarker& m : record) written += m.outcome == WriteOutcome::kWritten ? 1 : 0;
  // Every marker is either written or counted as busy, whatever the split was when the device was
  // released.
  EXPECT_EQ(written + sender.BusyCount(), count);
  std::lock_guard<std::mutex> guard(shared->lock);
  EXPECT_EQ(shared->writes.size(), written);
}

// Losing no marker means that each Send leaves an entry, not that each one was written: 4000 sends
// must give 4000 entries, and those refused by a full queue are found in BusyCount().
TEST(MarkerSenderTest, TwoSendingThreadsLoseNoMarker) {
  auto shared = std::make_shared<FakeTriggerOutput::Shared>();
  MarkerSender sender(std::make_unique<FakeTriggerOutput>(shared));
  constexpr int kEach = 2000;
  auto send = [&](uint8_t code) {
    for (int i = 0; i < kEach; ++i) {
      sender.Send(1, Marker::kProbeInSet, code, i, MarkerClock::now());
      if (i % 64 == 0) std::this_thread::yield();  // lets the sender keep up with the queue
    }
  };
  std::thread a(send, 1);
  std::thread b(send, 2);
  a.join();
  b.join();
  ASSERT_TRUE(sender.Drain(milliseconds(5000)));
  const std::vector<SentMarker> record = Record(sender);
  ASSERT_EQ(record.size(), 2u * kEach);
  std::size_t written = 0;
  for (const SentMarker& m : record) written += m.outcome == WriteOutcome::kWritten ? 1 : 0;
  EXPECT_EQ(written + sender.BusyCount(), 2u * kEach);
  std::lock_guard<std::mutex> guard(shared->lock);
  EXPECT_EQ(shared->writes.size(), written);
}

// The record has room for 3, so of 5 markers the first check finds 3 and Overflow() accounts for
// the other 2.
TEST(MarkerSenderTest, AFullRecordCountsWhatItCannotKeep) {
  auto shared = std::make_shared<FakeTriggerOutput::Shared>();
  MarkerSender sender(std::make_unique<FakeTriggerOutput>(shared), 3);
  for (int i = 0; i < 5; ++i) sender.Send(1, Marker::kRunStart, 21, 0, MarkerClock::now());
  ASSERT_TRUE(sender.Drain(milliseconds(2000)));
  EXPECT_EQ(Record(sender).size(), 3u);
  EXPECT_EQ(sender.Overflow(), 2u);
}

}  // namespace
}  // namespace dualtask::trigger

/*
 * Checks how changes on a serial port's CTS and DSR lines become handler calls. One table test
 * covers the comparison of two line snapshots alone; the others run a WatchedSerialPort against a
 * fake device. The test moves the fake's lines under a mutex, the port's watcher thread returns
 * from Wait, reads the lines again and posts a call to a queue, and the handlers run when the test
 * thread drains that queue. A test therefore opens the port, moves a line and runs the queue
 * before it looks at the responses.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "experiment/posted_calls.h"
#include "experiment/serial_lines.h"
#include "recording/log.h"

namespace dualtask {
namespace {

using namespace std::chrono_literals;

TEST(SerialLineChanges, CountsWhenBothSnapshotsHaveThemElseLevels) {
  struct Case {
    const char* what;
    // Each snapshot in the rows lists the CTS level, the DSR level, whether change counts exist,
    // the CTS count and the DSR count.
    ModemLineSnapshot before, after;
    uint32_t cts, dsr;
  };
  // With counts on both sides the difference is taken modulo 2^32: from 0xFFFFFFFF to 1 is two
  // steps, by way of 0. If either side lacks counts, a line yields at most one change, so the last
  // row gives 1 for CTS and not 5.
  const Case cases[] = {
      {"press and release between two looks",
       {false, false, true, 4, 7},
       {false, false, true, 6, 7},
       2,
       0},
      {"levels ignored when counts exist",
       {false, false, true, 4, 7},
       {true, true, true, 4, 8},
       0,
       1},
      {"counter wraps", {false, false, true, 0xFFFFFFFFu, 0}, {true, false, true, 1, 0}, 2, 0},
      {"no counts: level change", {false, true, false, 0, 0}, {true, false, false, 0, 0}, 1, 1},
      {"no counts: same level", {true, false, false, 0, 0}, {true, false, false, 9, 9}, 0, 0},
      {"counts on one side only", {false, false, false, 0, 0}, {true, false, true, 5, 5}, 1, 0},
  };
  for (const Case& c : cases) {
    const LineChanges changes = ChangesBetween(c.before, c.after);
    EXPECT_EQ(changes.cts, c.cts) << c.what;
    EXPECT_EQ(changes.dsr, c.dsr) << c.what;
  }
}

// A response box on a fake port: the test moves the lines, the watcher thread sees the change
// when it next returns from Wait. State is shared so the test still sees it once the port owns
// (or has destroyed) the source.
struct FakeLines {
  std::mutex mutex;
  std::condition_variable changed;
  ModemLineSnapshot state{false, false, true, 0, 0};
  // Goes up once per Toggle, however many changes that call makes. A source compares it with the
  // version it last read, so a change made before Wait begins still ends that wait.
  uint64_t version = 0;
  // Stays set once an Interrupt gets through, so later waits return at once too.
  bool interrupted = false;
  // How many Interrupt calls are swallowed before one takes effect.
  int interrupts_to_ignore = 0;
  // Once this is not empty, both Read and Wait throw it.
  std::string failure;
  // Set by the source's destructor, which is how a test sees that the port has let go of the
  // device.
  bool destroyed = false;

  // All repeats happen under one lock, so a reader sees them as a single look. With times = 2 the
  // level ends where it began and only the count, up by 2, shows the press and release.
  void Toggle(bool cts, bool dsr, int times = 1) {
    std::lock_guard lock(mutex);
    for (int i = 0; i < times; ++i) {
      if (cts) state.cts = !state.cts, ++state.cts_count;
      if (dsr) state.dsr = !state.dsr, ++state.dsr_count;
    }
    ++version;
    changed.notify_all();
  }
  void Fail(const std::string& reason) {
    std::lock_guard lock(mutex);
    failure = reason;
    changed.notify_all();
  }
};

// The device end that the port owns. The watcher thread and the test's thread can both be inside
// it, so every access to the shared lines takes their mutex.
class FakeLineSource final : public ModemLineSource {
 public:
  explicit FakeLineSource(std::shared_ptr<FakeLines> lines) : lines_(std::move(lines)) {}
  ~FakeLineSource() override {
    std::lock_guard lock(lines_->mutex);
    lines_->destroyed = true;
  }
  ModemLineSnapshot Read() override {
    std::lock_guard lock(lines_->mutex);
    if (!lines_->failure.empty()) throw std::runtime_error(lines_->failure);
    // Taken under the same lock as the returned state. Otherwise a toggle in between would be
    // marked as seen without having been reported.
    seen_ = lines_->version;
    return lines_->state;
  }
  void Wait() override {
    std::unique_lock lock(lines_->mutex);
    lines_->changed.wait(lock, [this] {
      return lines_->version != seen_ || lines_->interrupted || !lines_->failure.empty();
    });
    // A failure wins over a line change or an interrupt that arrived with it.
    if (!lines_->failure.empty()) throw std::runtime_error(lines_->failure);
  }
  void Interrupt() override {
    std::lock_guard lock(lines_->mutex);
    // A wake-up that races with entering the wait is lost on a real device; simulate that.
    if (lines_->interrupts_to_ignore > 0) {
      --lines_->interrupts_to_ignore;
      return;
    }
    lines_->interrupted = true;
    lines_->changed.notify_all();
  }

 private:
  std::shared_ptr<FakeLines> lines_;
  uint64_t seen_ = 0;
};

class WatchedSerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLogForTesting();
    port_.OnCTSChange = [this](ResponseStamp stamp) { Record('<', stamp); };
    port_.OnDSRChange = [this](ResponseStamp stamp) { Record('>', stamp); };
  }

  // The vectors have no lock: they rely on handlers running on the test's thread, which the thread
  // id check records.
  void Record(char code, ResponseStamp stamp) {
    responses_.push_back(code);
    stamps_.push_back(stamp);
    handled_ns_.push_back(MonotonicNowNs());
    if (std::this_thread::get_id() != main_thread_) off_main_thread_ = true;
  }

  // Runs posted calls until `count` responses came; gives up after a generous wait so a broken
  // watcher fails the test instead of hanging it.
  void RunUntilResponses(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (responses_.size() < count && std::chrono::steady_clock::now() < deadline) {
      main_.RunNextWithin(100ms);
    }
  }

  // Waits for the hand-off without running anything from the queue, so a test can act between
  // posting and delivery. It counts posted calls, not line changes.
  void WaitUntilPosted(int count) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (posted_.load() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
  }

  std::shared_ptr<FakeLines> lines_ = std::make_shared<FakeLines>();
  std::vector<std::string> opened_;
  bool fail_open_ = false;
  PostedCallQueue main_;
  std::atomic<int> posted_{0};
  std::vector<char> responses_;
  std::vector<ResponseStamp> stamps_;
  std::vector<int64_t> handled_ns_;
  std::atomic<int64_t> last_posted_ns_{0};
  bool off_main_thread_ = false;
  const std::thread::id main_thread_ = std::this_thread::get_id();
  // Declared last, so it is destroyed first, while the queue, the atomics and the lines its
  // callbacks use still exist.
  WatchedSerialPort port_{
      [this](const std::string& name) -> std::unique_ptr<ModemLineSource> {
        // Throws before the name is recorded, so opened_ lists only the opens that produced a
        // source.
        if (fail_open_) throw std::runtime_error("Cannot open serial port " + name + ": busy.");
        opened_.push_back(name);
        return std::make_unique<FakeLineSource>(lines_);
      },
      [this](std::function<void()> call) {
        // The order matters: the time is stored before the call can run, and the count rises last.
        // Whoever sees the count can rely on both the time and the queued call.
        last_posted_ns_.store(MonotonicNowNs());
        main_.Post(std::move(call));
        posted_.fetch_add(1);
      }};
};

TEST_F(WatchedSerialPortTest, EveryLineChangeReachesItsHandlerOnTheMainThread) {
  port_.SetPort("ttyUSB0");
  port_.Open();
  ASSERT_TRUE(port_.Connected());
  EXPECT_EQ(opened_, std::vector<std::string>{"ttyUSB0"});

  lines_->Toggle(/*cts=*/true, /*dsr=*/false, /*times=*/2);  // press and release, one look
  RunUntilResponses(2);
  lines_->Toggle(false, true);
  RunUntilResponses(3);

  EXPECT_EQ(responses_, (std::vector<char>{'<', '<', '>'}));
  EXPECT_FALSE(off_main_thread_);
}

TEST_F(WatchedSerialPortTest, ChangesAreStampedWhenTheWaitReturnsNotWhenHandled) {
  port_.SetPort("ttyUSB0");
  port_.Open();
  const int64_t before = MonotonicNowNs();
  lines_->Toggle(/*cts=*/true, /*dsr=*/true);
  WaitUntilPosted(1);
  // Read before the queue is run, so it separates the watcher's stamp from the handling on this
  // thread.
  const int64_t posted = last_posted_ns_.load();
  RunUntilResponses(2);
  ASSERT_EQ(stamps_.size(), 2u);
  for (std::size_t i = 0; i < stamps_.size(); ++i) {
    SCOPED_TRACE(i);
    // Both changes of one look carry the look's stamp, taken on the watcher thread before the
    // hand-off; the main thread's handling comes after.
    EXPECT_TRUE(stamps_[i].stamped);
    EXPECT_EQ(stamps_[i].monotonic_ns, stamps_[0].monotonic_ns);
    EXPECT_GE(stamps_[i].monotonic_ns, before);
    EXPECT_LE(stamps_[i].monotonic_ns, posted);
    EXPECT_GE(handled_ns_[i], posted);
  }
}

TEST_F(WatchedSerialPortTest, CloseStopsTheWatcherAndDropsChangesNotYetDelivered) {
  port_.SetPort("ttyS0");
  port_.Open();
  lines_->Toggle(true, false);
  // The change must already be queued when the port closes. Without this wait, an empty response
  // list could just mean that the watcher had not noticed it yet.
  WaitUntilPosted(1);
  port_.Close();

  EXPECT_TRUE(lines_->destroyed);  // thread joined, device closed
  EXPECT_FALSE(port_.Connected());
  main_.RunPending();
  EXPECT_TRUE(responses_.empty());
}

TEST_F(WatchedSerialPortTest, CloseEndsTheWatcherEvenWhenAWakeUpIsLost) {
  // The fake's Wait has no timeout, so a watcher already waiting is freed only by a fourth
  // Interrupt. Closing has to keep trying.
  lines_->interrupts_to_ignore = 3;
  port_.SetPort("ttyS0");
  port_.Open();
  port_.Close();
  EXPECT_TRUE(lines_->destroyed);
}

TEST_F(WatchedSerialPortTest, EmptyNameClosesInsteadOfOpening) {
  port_.SetPort("ttyS0");
  port_.Open();
  port_.SetPort("");
  port_.Open();
  EXPECT_FALSE(port_.Connected());
  EXPECT_EQ(opened_.size(), 1u);
  EXPECT_TRUE(lines_->destroyed);
}

TEST_F(WatchedSerialPortTest, ANewNameWhileOpenReopensAndASecondOpenDoesNothing) {
  port_.SetPort("ttyS0");
  port_.Open();
  port_.Open();
  // The new name alone reopens the port; no Open call follows.
  port_.SetPort("ttyUSB1");
  EXPECT_EQ(opened_, (std::vector<std::string>{"ttyS0", "ttyUSB1"}));
  EXPECT_TRUE(port_.Connected());
  EXPECT_EQ(port_.Port(), "ttyUSB1");
}

TEST_F(WatchedSerialPortTest, OpenFailureThrowsAndLeavesThePortClosed) {
  fail_open_ = true;
  port_.SetPort("ttyUSB7");
  EXPECT_THROW(port_.Open(), std::runtime_error);
  EXPECT_FALSE(port_.Connected());
  fail_open_ = false;

  // Opened, but gone before the first look at its lines.
  lines_->Fail("Input/output error");
  // The factory succeeds here and the first Read throws, so Open must add the port's name to the
  // bare device error and release the source it had just received.
  try {
    port_.Open();
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Cannot open serial port ttyUSB7: Input/output error.");
  }
  EXPECT_FALSE(port_.Connected());
  EXPECT_TRUE(lines_->destroyed);

  // A failure is never cleared in the old lines, so the retry gets new ones.
  lines_ = std::make_shared<FakeLines>();
  port_.Open();
  EXPECT_TRUE(port_.Connected());
}

TEST_F(WatchedSerialPortTest, AFailingDeviceIsLoggedOnceAndGivesNoAnswers) {
  port_.SetPort("ttyUSB0");
  port_.Open();
  lines_->Fail("Input/output error");
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (LogLineCount() == 0 && std::chrono::steady_clock::now() < deadline) {
    main_.RunNextWithin(100ms);
  }
  ASSERT_EQ(LogLineCount(), 1u);
  EXPECT_NE(LogText().find("ttyUSB0"), std::string::npos);
  EXPECT_NE(LogText().find("Input/output error"), std::string::npos);
  EXPECT_FALSE(port_.Connected());
  // Closing after the failure must not log it a second time.
  port_.Close();
  main_.RunPending();
  EXPECT_EQ(LogLineCount(), 1u);
  EXPECT_TRUE(responses_.empty());
}

TEST_F(WatchedSerialPortTest, HandlersAreLookedUpBeforeEachCall) {
  // The first change's handler closes the port: the second change of the same look is dropped.
  port_.OnCTSChange = [this](ResponseStamp stamp) {
    Record('<', stamp);
    port_.Close();
  };
  port_.SetPort("ttyS0");
  port_.Open();
  // Two changes on each line make four in one look, of which only the first may reach a handler.
  lines_->Toggle(true, true, 2);
  RunUntilResponses(1);
  main_.RunPending();
  EXPECT_EQ(responses_, std::vector<char>{'<'});
}

}  // namespace
}  // namespace dualtask

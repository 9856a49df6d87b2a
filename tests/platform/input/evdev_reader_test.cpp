/*
 * Feeds fabricated input_event records through a pipe in place of a device node and checks which
 * button edges come out, with which stamps. The reader tests call ReadAvailable on the test's own
 * thread and gather edges through a plain callback. The joystick tests hand over the pipe's read
 * end and get their callbacks on another thread, so what those callbacks share with the test is
 * guarded by a mutex or read only after the joystick is destroyed. Closing the write end plays the
 * part of unplugging the device. The device search runs on a temporary folder of ordinary files.
 */
#include "platform/input/evdev_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/input/evdev_joystick.h"

namespace dualtask::input {
namespace {

// Seconds and microseconds are signed so that impossible stamps can be made too. The memset clears
// whatever the assignments do not reach, such as padding.
struct input_event Record(uint16_t type, uint16_t code, int32_t value, int64_t sec, int64_t usec) {
  struct input_event event;
  std::memset(&event, 0, sizeof event);
  event.input_event_sec = sec;
  event.input_event_usec = usec;
  event.type = type;
  event.code = code;
  event.value = value;
  return event;
}

// Owns both ends and closes them, except a read end given away by TakeReader. Both ends are
// non-blocking, so reading an empty pipe returns at once and cannot hang a test.
class Pipe {
 public:
  Pipe() { EXPECT_EQ(::pipe2(fds_, O_NONBLOCK | O_CLOEXEC), 0); }
  ~Pipe() {
    CloseWriter();
    if (fds_[0] >= 0) ::close(fds_[0]);
  }
  int reader() const { return fds_[0]; }
  // Passes ownership to the caller. The -1 keeps the destructor from closing a descriptor that is
  // no longer this object's.
  int TakeReader() {
    const int fd = fds_[0];
    fds_[0] = -1;
    return fd;
  }
  void Write(const void* bytes, std::size_t size) {
    ASSERT_EQ(::write(fds_[1], bytes, size), static_cast<ssize_t>(size));
  }
  void Write(const std::vector<struct input_event>& records) {
    Write(records.data(), records.size() * sizeof(struct input_event));
  }
  // With the only write end closed, a reader first gets the records still in the pipe and then the
  // end of file. The -1 turns a second call, such as the destructor's, into nothing.
  void CloseWriter() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

// The context must point to a vector of ButtonEdge. Edges are appended, so those of several reads
// pile up in order.
void Collect(void* context, const ButtonEdge& edge) {
  static_cast<std::vector<ButtonEdge>*>(context)->push_back(edge);
}

struct Expected {
  uint16_t code;
  bool pressed;
  // The record's time in nanoseconds: 3 s and 250 µs make 3'000'250'000.
  int64_t ns;
};

void ExpectEdges(const std::vector<ButtonEdge>& got, const std::vector<Expected>& want) {
  // Sizes are settled first because the loop indexes both vectors by the length of one.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].code, want[i].code);
    EXPECT_EQ(got[i].pressed, want[i].pressed);
    EXPECT_TRUE(got[i].stamp.stamped);
    EXPECT_EQ(got[i].stamp.monotonic_ns, want[i].ns);
  }
}

TEST(EvdevReader, ButtonEdgesComeOutWithTheKernelsStampsAndEverythingElseIsSkipped) {
  struct Case {
    const char* what;
    std::vector<struct input_event> records;
    std::vector<Expected> edges;
  };
  // In the garbage case each record but the last breaks one rule: a value that is not 0, 1 or 2, a
  // code above KEY_MAX, a full million microseconds, negative seconds, an unknown type. The last
  // has the largest microsecond count that still fits, 999'999, and comes through.
  const std::vector<Case> cases = {
      {"press and release with their report ends",
       {Record(EV_KEY, BTN_TRIGGER, 1, 5400, 123'456), Record(EV_SYN, SYN_REPORT, 0, 5400, 123'456),
        Record(EV_KEY, BTN_TRIGGER, 0, 5400, 301'002),
        Record(EV_SYN, SYN_REPORT, 0, 5400, 301'002)},
       {{BTN_TRIGGER, true, 5400'123'456'000}, {BTN_TRIGGER, false, 5400'301'002'000}}},
      {"repeats and axes are no edges",
       {Record(EV_KEY, BTN_THUMB, 1, 7, 0), Record(EV_KEY, BTN_THUMB, 2, 7, 500'000),
        Record(EV_ABS, ABS_X, 120, 7, 600'000), Record(EV_MSC, MSC_SCAN, 9, 7, 600'000),
        Record(EV_KEY, BTN_THUMB, 0, 8, 1)},
       {{BTN_THUMB, true, 7'000'000'000}, {BTN_THUMB, false, 8'000'001'000}}},
      {"garbage records between good ones",
       {Record(EV_KEY, BTN_SOUTH, 7, 1, 0), Record(EV_KEY, KEY_MAX + 1, 1, 1, 0),
        Record(EV_KEY, BTN_SOUTH, 1, 1, 1'000'000), Record(EV_KEY, BTN_SOUTH, 1, -1, 0),
        Record(0xFFFF, 0xFFFF, -1, 99, 99), Record(EV_KEY, BTN_SOUTH, 1, 2, 999'999)},
       {{BTN_SOUTH, true, 2'999'999'000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pipe pipe;
    EvdevReader reader(pipe.reader());
    pipe.Write(c.records);
    std::vector<ButtonEdge> edges;
    const auto status = reader.ReadAvailable(&Collect, &edges);
    EXPECT_EQ(status,
              c.edges.empty() ? EvdevReader::Status::kNothing : EvdevReader::Status::kEdges);
    ExpectEdges(edges, c.edges);
    // Nothing more to read: the reader says so instead of blocking.
    EXPECT_EQ(reader.ReadAvailable(&Collect, &edges), EvdevReader::Status::kNothing);
  }
}

TEST(EvdevReader, ARecordSplitAcrossReadsIsPutTogether) {
  Pipe pipe;
  EvdevReader reader(pipe.reader());
  const std::vector<struct input_event> records = {Record(EV_KEY, BTN_TRIGGER, 1, 3, 250),
                                                   Record(EV_KEY, BTN_TRIGGER, 0, 3, 750)};
  const auto* bytes = reinterpret_cast<const unsigned char*>(records.data());
  const std::size_t size = records.size() * sizeof(struct input_event);
  std::vector<ButtonEdge> edges;
  // Cut at awkward places: inside the first record, then inside the second.
  const std::size_t cuts[] = {0, 5, sizeof(struct input_event) + 7, size};
  // With records of 24 bytes the writes are 5, 26 and 17 bytes long. The first completes nothing,
  // the second completes the press and leaves 7 bytes over, and the third completes the release.
  // Reading after each write matters: otherwise the pipe would join the pieces again.
  for (std::size_t i = 0; i + 1 < std::size(cuts); ++i) {
    pipe.Write(bytes + cuts[i], cuts[i + 1] - cuts[i]);
    reader.ReadAvailable(&Collect, &edges);
  }
  ExpectEdges(edges, {{BTN_TRIGGER, true, 3'000'250'000}, {BTN_TRIGGER, false, 3'000'750'000}});
}

TEST(EvdevReader, ADeviceThatDisappearsIsGoneAfterItsLastRecords) {
  Pipe pipe;
  EvdevReader reader(pipe.reader());
  pipe.Write({Record(EV_KEY, BTN_TRIGGER, 0, 4, 4)});
  pipe.CloseWriter();
  std::vector<ButtonEdge> edges;
  // One call both delivers the last edge and reports the device gone, so a caller must not drop
  // the edges that come with kGone.
  EXPECT_EQ(reader.ReadAvailable(&Collect, &edges), EvdevReader::Status::kGone);
  ExpectEdges(edges, {{BTN_TRIGGER, false, 4'000'004'000}});
  // A descriptor that is no longer valid is gone too.
  EvdevReader closed(-1);
  EXPECT_EQ(closed.ReadAvailable(&Collect, &edges), EvdevReader::Status::kGone);
}

TEST(EvdevJoystick, ItsThreadNumbersTheButtonsAndReportsTheDeviceGone) {
  Pipe pipe;
  std::mutex mutex;
  std::condition_variable changed;
  struct Edge {
    int button;
    bool pressed;
    int64_t ns;
  };
  // Declared outside the block because the callbacks hold references to these from the joystick's
  // thread; the joystick has to be destroyed first.
  std::vector<Edge> edges;
  bool gone = false;
  {
    // Button 1 is BTN_TRIGGER, button 2 BTN_THUMB; BTN_BASE is not one of this device's buttons.
    EvdevJoystick joystick(
        pipe.TakeReader(), {BTN_TRIGGER, BTN_THUMB},
        [&](int button, bool pressed, ResponseStamp stamp) {
          std::lock_guard lock(mutex);
          edges.push_back({button, pressed, stamp.monotonic_ns});
          changed.notify_all();
        },
        [&] {
          std::lock_guard lock(mutex);
          gone = true;
          changed.notify_all();
        });
    pipe.Write({Record(EV_KEY, BTN_THUMB, 1, 10, 1), Record(EV_KEY, BTN_BASE, 1, 10, 2),
                Record(EV_KEY, BTN_THUMB, 0, 10, 3), Record(EV_KEY, BTN_TRIGGER, 0, 10, 4)});
    pipe.CloseWriter();
    std::unique_lock lock(mutex);
    // The predicate is checked under the lock before waiting, so a notice that came earlier is not
    // missed. Being declared after the joystick, the lock is released before the joystick is
    // destroyed, and a callback still wanting the mutex can finish.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return gone; }));
  }
  // Four records give three edges, since BTN_BASE is not in the list. The button number is the
  // place in that list counted from 0: BTN_THUMB is 1 and BTN_TRIGGER is 0.
  ASSERT_EQ(edges.size(), 3u);
  EXPECT_EQ(edges[0].button, 1);
  EXPECT_TRUE(edges[0].pressed);
  EXPECT_EQ(edges[1].button, 1);
  EXPECT_FALSE(edges[1].pressed);
  EXPECT_EQ(edges[2].button, 0);
  EXPECT_EQ(edges[2].ns, 10'000'004'000);
}

// The write end stays open throughout, so the thread sees neither records nor an end of file, and
// only the joystick's destructor can end it.
TEST(EvdevJoystick, StoppingWhileWaitingEndsTheThreadWithoutCallingGone) {
  Pipe pipe;
  bool gone = false;
  {
    EvdevJoystick joystick(
        pipe.TakeReader(), {BTN_TRIGGER}, [](int, bool, ResponseStamp) {}, [&] { gone = true; });
  }
  EXPECT_FALSE(gone);
}

TEST(FindJoystickDevice, SaysWhyNoneWasFound) {
  // The process id in the name keeps test runs going on at the same time out of each other's
  // folder.
  const auto folder =
      std::filesystem::temp_directory_path() / ("dualtask-no-input-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // Files named like event devices that are not devices: no joystick among them.
  for (const char* name : {"event0", "event12", "mouse0"}) {
    std::FILE* file = std::fopen((folder / name).c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
  }
  const JoystickDevice found = FindJoystickDevice(0, folder.string());
  EXPECT_TRUE(found.path.empty());
  EXPECT_NE(found.why_not.find("no joystick event device"), std::string::npos) << found.why_not;
  // A folder that does not exist also gives an empty path, not an exception.
  EXPECT_TRUE(FindJoystickDevice(0, (folder / "missing").string()).path.empty());
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace dualtask::input

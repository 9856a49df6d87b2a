/*
 * Runs ParallelTriggerOutput against a fake parallel port and compares the exact order of driver
 * calls it makes. Open is given a shared FakePpdev, which answers from its settings and appends to
 * a transcript that the tests read back. The tests cover what opening does and undoes at each
 * point of failure, which bytes reach the data lines up to destruction, and how a failed write's
 * error number becomes an outcome.
 */
#include "platform/trigger/parallel_trigger_output.h"

#include <gtest/gtest.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

namespace dualtask::trigger {
namespace {

// The ppdev calls of one port, kept as a transcript ("open", "EXCL", "CLAIM", "DIR 0", "DATA 31",
// "RELEASE", "close"); a call named in `fail` fails with its error number.
class FakePpdev final : public PpdevCalls {
 public:
  std::vector<std::string> calls;
  std::map<std::string, int> fail;
  bool port_exists = true;

  int Open(const char*, int) override {
    calls.push_back("open");
    if (!port_exists) {
      errno = ENOENT;
      return -1;
    }
    return 7;
  }
  int Ioctl(int fd, unsigned long request, void* argument) override {
    // Open hands out 7, so this catches a request made on any other descriptor.
    EXPECT_EQ(fd, 7);
    std::string call;
    if (request == PPEXCL) {
      call = "EXCL";
    } else if (request == PPCLAIM) {
      call = "CLAIM";
    } else if (request == PPRELEASE) {
      call = "RELEASE";
    } else if (request == PPDATADIR) {
      // The request fixes the argument's type: ppdev takes an int for the direction but a single
      // byte for the data.
      call = "DIR " + std::to_string(*static_cast<int*>(argument));
    } else if (request == PPWDATA) {
      call = "DATA " + std::to_string(*static_cast<unsigned char*>(argument));
    } else {
      call = "unknown";
    }
    // Recorded before the failure is looked up, so a refused call still appears in the transcript.
    calls.push_back(call);
    // Only the word before the space is the key: "DATA 31" is looked up as "DATA", whatever the
    // value. Without a space, find gives npos and the whole string is used.
    const auto failing = fail.find(call.substr(0, call.find(' ')));
    if (failing != fail.end()) {
      errno = failing->second;
      return -1;
    }
    return 0;
  }
  int Close(int) override {
    calls.push_back("close");
    return 0;
  }
};

using Calls = std::vector<std::string>;

TEST(ParallelTriggerOutputTest, OpeningClaimsThePortAndEveryFailureReleasesWhatItTook) {
  struct Case {
    const char* name;
    bool port_exists;
    std::map<std::string, int> fail;
    Calls calls;
    const char* reason;  // nullptr: opened
  };
  // A refused EXCL is tolerated and opening goes on. RELEASE is expected only once CLAIM has
  // succeeded, so a failed claim leads straight to close.
  const std::vector<Case> cases = {
      {"opened", true, {}, {"open", "EXCL", "CLAIM", "DIR 0", "DATA 0"}, nullptr},
      {"shared with a driver",
       true,
       {{"EXCL", EBUSY}},
       {"open", "EXCL", "CLAIM", "DIR 0", "DATA 0"},
       nullptr},
      {"no port", false, {}, {"open"}, "No such file or directory"},
      {"claimed elsewhere",
       true,
       {{"CLAIM", EBUSY}},
       {"open", "EXCL", "CLAIM", "close"},
       "could not be claimed"},
      {"no output direction",
       true,
       {{"DIR", EINVAL}},
       {"open", "EXCL", "CLAIM", "DIR 0", "RELEASE", "close"},
       "set to output"},
      {"data refused",
       true,
       {{"DATA", EIO}},
       {"open", "EXCL", "CLAIM", "DIR 0", "DATA 0", "RELEASE", "close"},
       "could not be written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fake = std::make_shared<FakePpdev>();
    fake->port_exists = c.port_exists;
    fake->fail = c.fail;
    std::string reason;
    auto output =
        ParallelTriggerOutput::Open("/dev/parport0", std::chrono::milliseconds(5), &reason, fake);
    // Compared while the output is still alive, so the opened rows end at "DATA 0" without the
    // calls of its destruction.
    EXPECT_EQ(fake->calls, c.calls);
    if (c.reason == nullptr) {
      EXPECT_NE(output, nullptr);
    } else {
      EXPECT_EQ(output, nullptr);
      // rfind from position 0 matches only at the start: the reason must begin with the device
      // path.
      EXPECT_EQ(reason.rfind("/dev/parport0", 0), 0u) << reason;
      EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
  }
}

TEST(ParallelTriggerOutputTest, CodesGoOnTheDataLinesAndThePortIsLeftAtZero) {
  auto fake = std::make_shared<FakePpdev>();
  std::string reason;
  auto output =
      ParallelTriggerOutput::Open("/dev/parport0", std::chrono::milliseconds(5), &reason, fake);
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(output->PulseWidth(), std::chrono::milliseconds(5));
  // Drops the calls made by opening, leaving only the writes and the shutdown to compare.
  fake->calls.clear();
  EXPECT_EQ(output->Write(255).outcome, WriteOutcome::kWritten);
  EXPECT_EQ(output->Reset().outcome, WriteOutcome::kWritten);
  EXPECT_EQ(output->Write(31).outcome, WriteOutcome::kWritten);
  // Destroyed with 31 still on the lines, so the last "DATA 0" comes from the destructor, ahead of
  // the release.
  output.reset();
  EXPECT_EQ(fake->calls, (Calls{"DATA 255", "DATA 0", "DATA 31", "DATA 0", "RELEASE", "close"}));
}

TEST(ParallelTriggerOutputTest, AFailedWriteTellsBusyFromGone) {
  struct Case {
    int error;
    WriteOutcome outcome;
  };
  const std::vector<Case> cases = {{EAGAIN, WriteOutcome::kBusy},
                                   {EBUSY, WriteOutcome::kBusy},
                                   {ENODEV, WriteOutcome::kGone},
                                   {EIO, WriteOutcome::kGone}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    auto fake = std::make_shared<FakePpdev>();
    std::string reason;
    auto output =
        ParallelTriggerOutput::Open("/dev/parport0", std::chrono::milliseconds(5), &reason, fake);
    ASSERT_NE(output, nullptr);
    // Set only after opening, which writes a zero itself and would otherwise fail on the same
    // "DATA" entry.
    fake->fail = {{"DATA", c.error}};
    const WriteResult result = output->Write(41);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.error, c.error);
  }
}

}  // namespace
}  // namespace dualtask::trigger

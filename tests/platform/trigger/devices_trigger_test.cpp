// dualtask-devices --trigger, run as a lab runs it, on a pseudo-terminal.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/trigger/pty_pair.h"
#include "trigger/test_pattern.h"

namespace dualtask::trigger {
namespace {

// Runs the built dualtask-devices binary through a shell and checks its exit status, its printed
// text and the bytes it sends. RunDevicesTool waits for the tool to end and hands back status and
// output together. One test gives the tool a pseudo-terminal as its serial port and reads the
// codes back from the other end; the other gives it a device or arguments it must refuse.
struct ToolRun {
  int status = -1;
  std::string output;
};

ToolRun RunDevicesTool(const std::string& arguments) {
  ToolRun run;
  // popen captures standard output only, so 2>&1 is what brings error messages into the output.
  const std::string command =
      std::string(DUALTASK_BINARY_DIR) + "/dualtask-devices " + arguments + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
  const int status = ::pclose(pipe);
  // An end by signal gives -1, as does a pipe that never opened; an exit status is 0 to 255, so
  // the two cannot be confused.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(DevicesTriggerTest, SendsThePatternAndPrintsEachCode) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  const ToolRun run = RunDevicesTool("--trigger serial " + pty.slave_path() + " --gap-ms 1");
  EXPECT_EQ(run.status, 0) << run.output;
  const std::vector<int> expected(kTestPattern.begin(), kTestPattern.end());
  EXPECT_EQ(pty.Read(expected.size()), expected);
  EXPECT_NE(run.output.find(pty.slave_path() + " at 115200 baud"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("128  data line D7 (parallel pin 9)"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("9 of 9 codes sent."), std::string::npos) << run.output;
}

TEST(DevicesTriggerTest, RefusesWhatItCannotSendWithTheReason) {
  struct Case {
    std::string arguments;
    int status;
    std::string said;
  };
  // Status 1 is a well-formed request whose device cannot be opened, 2 a refused command line.
  const std::vector<Case> cases = {
      {"--trigger serial /dev/ttyUSB-no-such-port", 1, "No such file or directory"},
      {"--trigger serial /dev/ttyS0 --baud 7", 2, "TRIGGER/BAUD"},
      {"--trigger parallel /dev/parport0 --pulse-ms 500", 2, "TRIGGER/PULSE_MS"},
      {"--trigger usb /dev/ttyS0", 2, "\"usb\" is not serial or parallel"},
      {"--trigger serial", 2, "--trigger serial needs the DEVICE"},
      {"--trigger serial /dev/ttyS0 --gap-ms -1", 2, "--gap-ms: -1 is outside 0 to 60000"},
      {"--trigger serial /dev/ttyS0 --gap-ms abc", 2, "--gap-ms: \"abc\" is not a whole number"},
      {"--trigger serial /dev/ttyS0 --gap-ms 1e99", 2, "--gap-ms: \"1e99\" is not a whole"},
      {"--trigger serial /dev/ttyS0 --baud 115200x", 2, "--baud: \"115200x\" is not a whole"},
      {"--trigger serial /dev/ttyS0 --baud abc", 2, "--baud: \"abc\" is not a whole number"},
      {"--trigger=parallel /dev/parport0 --pulse-ms=abc", 2, "--pulse-ms: \"abc\" is not"},
      {"--baud 9600", 2, "go with --trigger only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ToolRun run = RunDevicesTool(c.arguments);
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    // Wrong usage is one line, as in every tool.
    if (c.status == 2) {
      // The first newline is also the last character, so there is exactly one line. Empty output
      // would match too, with npos on both sides, but the check for c.said fails in that case.
      EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
    }
  }
}

}  // namespace
}  // namespace dualtask::trigger

/*
 * Runs the serial output against a pseudo-terminal, so real terminal calls are exercised without a
 * device. The tests write through the slave's path and read at the master, close the master to
 * make the port vanish, and try names and speeds that Open has to refuse.
 */
#include "platform/trigger/serial_trigger_output.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/trigger/pty_pair.h"

namespace dualtask::trigger {
namespace {

// Every byte value arrives as it was written: the port is raw, so a marker that happens to be a
// line feed or an XOFF is not changed or swallowed on the way.
TEST(SerialTriggerOutputTest, EveryByteValueArrivesUnchanged) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  std::string reason;
  auto output = SerialTriggerOutput::Open(pty.slave_path(), 115200, &reason);
  ASSERT_NE(output, nullptr) << reason;
  std::vector<int> expected;
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never end.
  for (int code = 1; code <= 255; ++code) {
    ASSERT_EQ(output->Write(static_cast<uint8_t>(code)).outcome, WriteOutcome::kWritten) << code;
    expected.push_back(code);
  }
  EXPECT_EQ(pty.Read(expected.size()), expected);
}

TEST(SerialTriggerOutputTest, APortThatVanishesAnswersGone) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  std::string reason;
  auto output = SerialTriggerOutput::Open(pty.slave_path(), 9600, &reason);
  ASSERT_NE(output, nullptr) << reason;
  // Shows that the port worked first, so the later failure comes from the closed master.
  ASSERT_EQ(output->Write(21).outcome, WriteOutcome::kWritten);
  // Closing the master hangs up the slave, though the output still holds its own descriptor open.
  pty.CloseMaster();
  const WriteResult result = output->Write(31);
  EXPECT_EQ(result.outcome, WriteOutcome::kGone);
  EXPECT_NE(result.error, 0);
}

TEST(SerialTriggerOutputTest, PortsThatCannotBeUsedAreRefusedWithTheirReason) {
  struct Case {
    std::string name;
    int baud;
    std::string reason_part;
  };
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  // Each case fails at a different step: the first path doesn't exist, /dev/null opens but is no
  // terminal, and the slave is a terminal refused for its speed alone.
  const std::vector<Case> cases = {
      {"/dev/ttyUSB-no-such-port", 115200, "No such file or directory"},
      {"/dev/null", 115200, "is not a serial port"},
      {pty.slave_path(), 12345, "cannot run at 12345 baud"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string reason;
    EXPECT_EQ(SerialTriggerOutput::Open(c.name, c.baud, &reason), nullptr);
    EXPECT_NE(reason.find(c.name), std::string::npos) << reason;
    EXPECT_NE(reason.find(c.reason_part), std::string::npos) << reason;
  }
}

}  // namespace
}  // namespace dualtask::trigger

/*
 * Checks how a port name becomes a device path and how opening a serial line fails, with no serial
 * hardware needed. OpenError turns an open attempt into text, and the failure tests search that
 * text for the name, the device and the reason. The last test drives the port object itself, whose
 * Open throws for a missing device but returns quietly, still unconnected, when the port name is
 * empty.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "experiment/posted_calls.h"
#include "platform/serial/termios_serial_port.h"

namespace dualtask::serial {
namespace {

TEST(SerialDevicePath, PlainNamesGoToDevAndComNamesToTheMatchingTtyS) {
  // COM numbers count from 1 and ttyS numbers from 0, so com12 gives ttyS11. COM0 and the
  // four-digit COM1234 fall back to the plain /dev rule, and a name that holds a slash stays as it
  // is.
  const struct {
    const char* name;
    const char* path;
  } cases[] = {
      {"ttyUSB0", "/dev/ttyUSB0"},
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"serial/by-id/usb-box", "serial/by-id/usb-box"},
      {"COM1", "/dev/ttyS0"},
      {"com12", "/dev/ttyS11"},
      {"COM0", "/dev/COM0"},
      {"COM", "/dev/COM"},
      {"COMX", "/dev/COMX"},
      {"COM1234", "/dev/COM1234"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SerialDevicePath(c.name), c.path) << c.name;
}

// Opening errors carry the name the operator gave, the device tried and the system's reason.
std::string OpenError(const std::string& name) {
  try {
    OpenTermiosLineSource(name);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  // Matches none of the texts searched for, so an open that succeeds by surprise fails the test.
  return "(opened)";
}

TEST(TermiosSerialPort, OpenFailuresNameThePortAndTheReason) {
  const std::string missing = OpenError("ttyDUALTASK_NONE");
  EXPECT_NE(missing.find("ttyDUALTASK_NONE (/dev/ttyDUALTASK_NONE)"), std::string::npos) << missing;
  EXPECT_NE(missing.find("No such file or directory"), std::string::npos) << missing;

  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / "dualtask-not-a-tty.txt";
  std::ofstream(file) << "x";
  const std::string plain = OpenError(file.string());
  EXPECT_NE(plain.find(file.string()), std::string::npos) << plain;
  EXPECT_NE(plain.find("not a serial device"), std::string::npos) << plain;
  std::filesystem::remove(file);

  EXPECT_NE(OpenError("").find("no port name"), std::string::npos);
}

TEST(TermiosSerialPort, APseudoTerminalIsRefusedForLackOfModemLines) {
  // O_NOCTTY keeps the new terminal from becoming the test's controlling terminal. grantpt and
  // unlockpt must both come before the slave side is opened.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  const std::string text = OpenError(slave);
  EXPECT_NE(text.find(slave), std::string::npos) << text;
  EXPECT_NE(text.find("modem"), std::string::npos) << text;
  close(master);
}

TEST(TermiosSerialPort, AFailedOpenLeavesThePortClosedAndUsable) {
  PostedCallQueue main;
  TermiosSerialPort port(main.Poster());
  EXPECT_EQ(port.Port(), "COM1");
  port.SetPort("ttyDUALTASK_NONE");
  EXPECT_THROW(port.Open(), std::runtime_error);
  EXPECT_FALSE(port.Connected());
  port.SetPort("");
  port.Open();
  EXPECT_FALSE(port.Connected());
}

}  // namespace
}  // namespace dualtask::serial

/*
 * Checks how port names become device paths, what the errors of a failed open say, and that
 * terminal settings are put back afterwards. Pseudo-terminals stand in for hardware: they take
 * terminal settings but have no modem lines, so opening one gets as far as writing the settings
 * and then fails. The settings tests first give the terminal unusual values, so both a change and
 * its undoing can be seen.
 */
#include "platform/serial/termios_serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "experiment/posted_calls.h"

namespace dualtask::serial {
namespace {

TEST(SerialDevicePath, PlainNamesGoToDevAndComNamesToTheMatchingTtyS) {
  // COM numbers start at 1 and ttyS numbers at 0, so com12 becomes ttyS11. COM0 has no counterpart
  // and COM1234 has too many digits, so both are treated as plain names. A name that contains a
  // slash is kept as it is, even when relative.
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
  // Returned when nothing was thrown. It contains none of the texts the callers look for, so an
  // unexpected success fails their checks.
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
  // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process. The
  // slave side can be opened only after grantpt and unlockpt.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  // Copied at once, because ptsname returns a static buffer that a later call may overwrite.
  const std::string slave = ptsname(master);
  const std::string text = OpenError(slave);
  EXPECT_NE(text.find(slave), std::string::npos) << text;
  EXPECT_NE(text.find("modem"), std::string::npos) << text;
  close(master);
}

// A pseudo-terminal keeps its settings while any descriptor is open, like a real port whose
// settings outlive the program.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    // An early return leaves slave_ at -1, which ok() reports; the destructor still closes the
    // master if it was opened.
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    path_ = ptsname(master_);
    slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  bool ok() const { return slave_ >= 0; }
  const std::string& path() const { return path_; }
  int fd() const { return slave_; }
  termios Settings() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  // Settings unlike the port's own (9600 baud, VMIN 0), so a change is seen.
  void SetDistinctSettings() {
    termios t = Settings();
    cfsetispeed(&t, B38400);
    cfsetospeed(&t, B38400);
    t.c_cc[VMIN] = 5;
    t.c_cc[VTIME] = 3;
    // Canonical mode is set because cfmakeraw clears it, so a switch to raw mode shows in this
    // flag too.
    t.c_lflag |= ICANON;
    tcsetattr(slave_, TCSANOW, &t);
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

void ExpectDistinctSettings(const termios& t) {
  EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B38400));
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B38400));
  EXPECT_EQ(t.c_cc[VMIN], 5);
  EXPECT_EQ(t.c_cc[VTIME], 3);
  EXPECT_NE(t.c_lflag & ICANON, 0u);
}

TEST(TermiosSerialPort, AnOpenThatFailsLeavesTheTerminalSettingsAsFound) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  terminal.SetDistinctSettings();
  // The settings are written before the missing modem lines are found out.
  EXPECT_THROW(OpenTermiosLineSource(terminal.path()), std::runtime_error);
  ExpectDistinctSettings(terminal.Settings());
}

TEST(TermiosSerialPort, SavedSettingsComeBackOnRestoreAndOnDestruction) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  terminal.SetDistinctSettings();
  // Alters each value that ExpectDistinctSettings looks at except VTIME, so a restore that did
  // nothing would be noticed.
  auto change = [&] {
    termios t = terminal.Settings();
    cfmakeraw(&t);
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    t.c_cc[VMIN] = 0;
    tcsetattr(terminal.fd(), TCSANOW, &t);
  };
  {
    SavedTerminalSettings found(terminal.fd());
    ASSERT_TRUE(found.saved());
    change();
    found.Restore();
    ExpectDistinctSettings(terminal.Settings());
    change();
    found.Restore();  // once only: a close after a restore must not undo later changes
    // 0 is the value from change(); a second write of the saved settings would have brought back
    // 5.
    EXPECT_EQ(terminal.Settings().c_cc[VMIN], 0);
  }
  // The block above ended with the changed settings in place, so the known starting point has to
  // be set again.
  terminal.SetDistinctSettings();
  {
    SavedTerminalSettings found(terminal.fd());
    // No Restore() here: the end of the block must bring the settings back through the destructor.
    change();
  }
  ExpectDistinctSettings(terminal.Settings());

  // Descriptor -1 has no settings to read, which is reported through saved() and not by an
  // exception.
  SavedTerminalSettings not_a_terminal(-1);
  EXPECT_FALSE(not_a_terminal.saved());
}

TEST(TermiosSerialPort, AFailedOpenLeavesThePortClosedAndUsable) {
  // Declared before the port, so the queue is destroyed after it.
  PostedCallQueue main;
  TermiosSerialPort port(main.Poster());
  EXPECT_EQ(port.Port(), "COM1");
  port.SetPort("ttyDUALTASK_NONE");
  EXPECT_THROW(port.Open(), std::runtime_error);
  EXPECT_FALSE(port.Connected());
  port.SetPort("");
  // An empty name opens nothing and does not throw, whereas OpenTermiosLineSource reports the same
  // name as an error.
  port.Open();
  EXPECT_FALSE(port.Connected());
}

}  // namespace
}  // namespace dualtask::serial

/*
 * Checks EnumerateSerialPorts against a directory tree built in the temporary directory, so the
 * result does not depend on the machine's own ports. Each test builds a FakeSysfs, adds ttys to it
 * and passes its root to the function; the tree is removed when the object goes.
 */
#include "platform/serial/serial_port_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace dualtask::serial {
namespace {

namespace fs = std::filesystem;

// A small sysfs: class/tty entries are links into devices/, drivers live in bus/.
class FakeSysfs {
 public:
  // Must be built inside a running test, because current_test_info() is null elsewhere. The test's
  // name keeps the trees of different tests apart.
  FakeSysfs() {
    root_ = fs::temp_directory_path() /
            ("dualtask-sysfs-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A tree left by a run that was cut short would make the symlink calls in Tty throw, since the
    // links would already exist.
    fs::remove_all(root_);
    fs::create_directories(root_ / "class" / "tty");
    fs::create_directories(root_ / "bus" / "drivers" / "serial8250");
    fs::create_directories(root_ / "bus" / "drivers" / "ftdi_sio");
  }
  ~FakeSysfs() { fs::remove_all(root_); }

  // A tty; `driver` empty means a device without a driver, nullptr means no device at all.
  void Tty(const std::string& name, const char* driver, const char* type = nullptr) {
    const fs::path device = root_ / "devices" / name;
    fs::create_directories(device / "tty" / name);
    const fs::path tty = device / "tty" / name;
    if (driver != nullptr) {
      fs::create_directories(device / "hw");
      fs::create_directory_symlink(device / "hw", tty / "device");
      if (*driver != '\0') {
        // The name must be one of the drivers the constructor made, or the link points nowhere.
        fs::create_directory_symlink(root_ / "bus" / "drivers" / driver, device / "hw" / "driver");
      }
    }
    if (type != nullptr) std::ofstream(tty / "type") << type << "\n";
    fs::create_directory_symlink(tty, root_ / "class" / "tty" / name);
  }

  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

// The type file decides only where there is one: ttyS1 with type 0 is dropped and ttyS0 with type
// 4 is kept, while ttyUSB0 has no such file and is listed.
TEST(SerialPortList, PortsWithADriverAndAUartSortedWithoutRegardToCase) {
  FakeSysfs sysfs;
  sysfs.Tty("ttyUSB0", "ftdi_sio");
  sysfs.Tty("ttyS1", "serial8250", "0");  // registered, but no UART answered
  sysfs.Tty("ttyS0", "serial8250", "4");  // a 16550A
  sysfs.Tty("ttyACM0", "ftdi_sio");
  sysfs.Tty("tty1", nullptr);  // a virtual console: no device
  sysfs.Tty("ttyX9", "");      // a device whose driver is gone
  sysfs.Tty("ttyab", "ftdi_sio");
  sysfs.Tty("ttyAc", "ftdi_sio");

  // Compared in lower case, ttyab comes before ttyac and ttyacm0. Plain byte order would put
  // ttyACM0 first and ttyab last.
  EXPECT_EQ(EnumerateSerialPorts(sysfs.root()),
            (std::vector<std::string>{"/dev/ttyab", "/dev/ttyAc", "/dev/ttyACM0", "/dev/ttyS0",
                                      "/dev/ttyUSB0"}));
}

TEST(SerialPortList, NoPortsIsAnEmptyListButAMissingTtyClassIsAnError) {
  FakeSysfs sysfs;
  // Here class/tty exists but holds no entries, which is a valid answer and not a failure.
  EXPECT_TRUE(EnumerateSerialPorts(sysfs.root()).empty());

  const fs::path nowhere = sysfs.root() / "not-there";
  try {
    EnumerateSerialPorts(nowhere);
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find("serial ports"), std::string::npos) << text;
    EXPECT_NE(text.find((nowhere / "class" / "tty").string()), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace dualtask::serial

#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace dualtask::serial {

// The machine's serial ports for the operator dialog, as device paths ("/dev/ttyS0",
// "/dev/ttyUSB0"), sorted without regard to case. A port is a tty in <sysfs>/class/tty that has a
// device with a bound driver (which leaves out virtual consoles and pseudo-terminals), except a
// port whose "type" reads 0: the serial core registered it but found no UART behind it, as the
// legacy ttyS ports of most PCs. An empty list is no error. Throws std::runtime_error when the
// tty class cannot be listed.
std::vector<std::string> EnumerateSerialPorts(const std::filesystem::path& sysfs_root);
std::vector<std::string> EnumerateSerialPorts();

}  // namespace dualtask::serial

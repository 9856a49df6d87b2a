/*
 * Lists serial ports as /dev names by reading the tty class in sysfs. Entries without a bound
 * driver or without a UART behind them are left out, and the rest are sorted regardless of case.
 * Failure to read the directory throws, so an empty list means that no port qualified.
 */
#include "platform/serial/serial_port_list.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace dualtask::serial {
namespace {

std::string Lower(std::string text) {
  // std::tolower is undefined for negative values, which a plain char can hold.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The serial core's "type" attribute; 0 is its "unknown", i.e. no UART answered at that address.
bool HasNoUart(const std::filesystem::path& tty) {
  std::ifstream file(tty / "type");
  // A tty without this attribute is kept: only a readable 0 rules a port out.
  if (!file) return false;
  int type = -1;
  return (file >> type) && type == 0;
}

}  // namespace

std::vector<std::string> EnumerateSerialPorts(const std::filesystem::path& sysfs_root) {
  const std::filesystem::path ttys = sysfs_root / "class" / "tty";
  std::error_code error;
  std::filesystem::directory_iterator entries(ttys, error);
  if (error) {
    throw std::runtime_error("Cannot list the serial ports (" + ttys.string() +
                             "): " + error.message() + ".");
  }
  std::vector<std::string> ports;
  for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    if (error) break;
    const std::filesystem::path tty = entries->path();
    std::error_code ignored;
    // Virtual terminals have no device behind them and drop out here.
    if (!std::filesystem::exists(tty / "device" / "driver", ignored)) continue;
    if (HasNoUart(tty)) continue;
    ports.push_back("/dev/" + tty.filename().string());
  }
  // A failed increment also makes the iterator equal to end, so the loop can finish without
  // reaching its own check.
  if (error) {
    throw std::runtime_error("Cannot list the serial ports (" + ttys.string() +
                             "): " + error.message() + ".");
  }
  // Names equal but for case are ordered by their exact bytes, which keeps the result the same on
  // each call. Digits compare as characters: ttyS10 comes before ttyS2.
  std::sort(ports.begin(), ports.end(), [](const std::string& a, const std::string& b) {
    const std::string la = Lower(a), lb = Lower(b);
    return la != lb ? la < lb : a < b;
  });
  return ports;
}

std::vector<std::string> EnumerateSerialPorts() {
  return EnumerateSerialPorts("/sys");
}

}  // namespace dualtask::serial

/*
 * Finds a joystick among the kernel's event devices and turns its key records into numbered button
 * edges. FindJoystickDevice picks the device and fixes the button order; EvdevJoystick takes that
 * order with an open descriptor and starts a thread that sleeps in poll. There the reader passes
 * each edge to Sink, which looks up its number and calls on_edge. A pipe wakes the thread when the
 * object is destroyed.
 */
#include "platform/input/evdev_joystick.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace dualtask::input {
namespace {

// One bit for each code from 0 to KEY_MAX: with KEY_MAX 767 this is 767 / 8 + 1 = 96 bytes, or 768
// bits.
constexpr std::size_t kKeyBytes = KEY_MAX / 8 + 1;

bool HasBit(const unsigned char* bits, unsigned bit) {
  return (bits[bit / 8] & (1u << (bit % 8))) != 0;
}

// Button codes in the order joystick libraries number them.
std::vector<uint16_t> ButtonOrder(const unsigned char* keys) {
  std::vector<uint16_t> order;
  for (unsigned code = BTN_JOYSTICK; code < KEY_MAX; ++code) {
    if (HasBit(keys, code)) order.push_back(static_cast<uint16_t>(code));
  }
  for (unsigned code = BTN_MISC; code < BTN_JOYSTICK; ++code) {
    if (HasBit(keys, code)) order.push_back(static_cast<uint16_t>(code));
  }
  return order;
}

bool IsJoystick(const unsigned char* keys) {
  // Joystick buttons (BTN_TRIGGER ... BTN_DEAD) or gamepad buttons (BTN_SOUTH ... BTN_THUMBR).
  for (unsigned code = BTN_JOYSTICK; code <= BTN_THUMBR; ++code) {
    if (HasBit(keys, code)) return true;
  }
  return false;
}

// Names such as "event" or "event3x" are left out, since digits must follow and reach the end. The
// sort is by number, so event10 comes after event9, whatever order readdir gives.
std::vector<int> EventNumbers(const std::string& folder) {
  std::vector<int> numbers;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return numbers;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strncmp(entry->d_name, "event", 5) != 0) continue;
    char* end = nullptr;
    const long n = std::strtol(entry->d_name + 5, &end, 10);
    if (end != entry->d_name + 5 && *end == '\0') numbers.push_back(static_cast<int>(n));
  }
  ::closedir(dir);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

}  // namespace

JoystickDevice FindJoystickDevice(int index, const std::string& folder) {
  JoystickDevice found;
  int seen = 0;
  int unreadable = 0;
  for (const int n : EventNumbers(folder)) {
    const std::string path = folder + "/event" + std::to_string(n);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      // A device that cannot be opened takes no place in the count, as its buttons are unknown; it
      // is only remembered for why_not.
      if (errno == EACCES || errno == EPERM) ++unreadable;
      continue;
    }
    unsigned char keys[kKeyBytes] = {};
    const bool has_keys = ::ioctl(fd, EVIOCGBIT(EV_KEY, sizeof keys), keys) >= 0;
    ::close(fd);
    if (!has_keys || !IsJoystick(keys)) continue;
    // Only devices with joystick buttons advance the count, so index 1 is the second joystick, not
    // event1.
    if (seen++ == index) {
      found.path = path;
      found.buttons = ButtonOrder(keys);
      return found;
    }
  }
  found.why_not = unreadable > 0 ? std::to_string(unreadable) + " event device(s) in " + folder +
                                       " may not be read by this account (group input)"
                                 : "no joystick event device in " + folder;
  return found;
}

EvdevJoystick::EvdevJoystick(int fd, std::vector<uint16_t> buttons, EdgeCallback on_edge,
                             GoneCallback on_gone)
    : fd_(fd),
      buttons_(std::move(buttons)),
      on_edge_(std::move(on_edge)),
      on_gone_(std::move(on_gone)),
      reader_(fd) {
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
  // The thread starts in the body, after all members are set up, because Run uses them at once.
  thread_ = std::thread([this] { Run(); });
}

// Wakes the thread, waits for it to end and only then closes the descriptors. Closed earlier,
// their numbers could be reused while poll or a read still works with them. Callbacks can still
// run until the join returns.
EvdevJoystick::~EvdevJoystick() {
  if (wake_[1] >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
  }
  if (thread_.joinable()) thread_.join();
  for (const int fd : {wake_[0], wake_[1], fd_}) {
    if (fd >= 0) ::close(fd);
  }
}

// Static because the reader takes a plain function pointer; context carries the object. The place
// in buttons_ is the number reported: with codes {288, 289}, an edge of 289 is button 1.
void EvdevJoystick::Sink(void* context, const ButtonEdge& edge) {
  auto* self = static_cast<EvdevJoystick*>(context);
  const auto it = std::find(self->buttons_.begin(), self->buttons_.end(), edge.code);
  if (it == self->buttons_.end()) return;  // a key that is not one of its buttons
  self->on_edge_(static_cast<int>(it - self->buttons_.begin()), edge.pressed, edge.stamp);
}

void EvdevJoystick::Run() {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  for (;;) {
    const int ready = ::poll(fds, wake_[0] >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Checked before the device, so a stop ends the thread without reading further edges and
    // without calling on_gone_. Without a pipe poll is given one entry, and this revents keeps its
    // initial 0.
    if (fds[1].revents != 0) return;  // asked to stop
    // Errors and hang-ups set revents too, although only POLLIN was asked for, so an unplugged
    // device gets to the read that reports kGone.
    if (fds[0].revents == 0) continue;
    if (reader_.ReadAvailable(&EvdevJoystick::Sink, this) == EvdevReader::Status::kGone) break;
  }
  if (on_gone_) on_gone_();
}

}  // namespace dualtask::input

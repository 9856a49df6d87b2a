#include "platform/system/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace dualtask {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

int pipe_fds[2] = {-1, -1};
std::atomic<int> signals_seen{0};
std::atomic<int> first_signal{0};
std::atomic<int> second_signal_status{3};

void OnSignal(int signal_number) {
  if (signals_seen.fetch_add(1) >= 1) ::_exit(second_signal_status.load());
  first_signal.store(signal_number);
  const int saved_errno = errno;
  const char byte = 1;
  // The pipe holds a byte already when this one does not fit: either is enough.
  [[maybe_unused]] const ssize_t written = ::write(pipe_fds[1], &byte, 1);
  errno = saved_errno;
}

}  // namespace

bool StopSignals::Install() {
  if (pipe_fds[0] >= 0) return true;
  if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::fprintf(stderr, "dualtask: cannot watch for stop signals: %s\n", std::strerror(errno));
    return false;
  }
  struct sigaction action {};
  action.sa_handler = &OnSignal;
  sigemptyset(&action.sa_mask);
  // Slow calls of the main thread go on after the handler instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  for (const int signal_number : kSignals) {
    if (::sigaction(signal_number, &action, nullptr) != 0) {
      std::fprintf(stderr, "dualtask: cannot watch for %s: %s\n", Name(signal_number).c_str(),
                   std::strerror(errno));
      return false;
    }
  }
  return true;
}

int StopSignals::ReadFd() {
  return pipe_fds[0];
}

int StopSignals::Take() {
  if (pipe_fds[0] < 0) return 0;
  char bytes[16];
  bool any = false;
  while (::read(pipe_fds[0], bytes, sizeof bytes) > 0) any = true;
  return any ? first_signal.load() : 0;
}

void StopSignals::SetSecondSignalStatus(int status) {
  second_signal_status.store(status);
}

std::string StopSignals::Name(int signal_number) {
  switch (signal_number) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(signal_number);
  }
}

}  // namespace dualtask

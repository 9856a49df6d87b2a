#include "platform/system/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

namespace dualtask {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

int pipe_fds[2] = {-1, -1};
// Woken by the second signal: the thread that runs the second-signal action, then ends.
int second_pipe_fds[2] = {-1, -1};
std::atomic<bool> second_thread_waits{false};
std::atomic<int64_t> first_signal_ns{0};
std::atomic<int> later_signals{0};
std::atomic<int> first_signal{0};
std::atomic<int> second_signal_status{3};

int64_t MonotonicNs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);  // safe in a signal handler
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec + 1;
}

void OnSignal(int signal_number) {
  const int64_t now = MonotonicNs();
  int64_t first_ns = 0;
  if (!first_signal_ns.compare_exchange_strong(first_ns, now)) {
    // GNU timeout signals the program and then its process group, a shell's Ctrl+C reaches every
    // process of the group: what comes within the grace period is the same request.
    if (now - first_ns < static_cast<int64_t>(StopSignals::kGraceSeconds * 1e9)) return;
    const int later = later_signals.fetch_add(1);
    if (later == 0 && second_thread_waits.load()) {
      const char byte = 1;
      if (::write(second_pipe_fds[1], &byte, 1) == 1) return;
    }
    ::_exit(second_signal_status.load());
  }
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
  // The handler stores the number before it writes the byte, so a byte read here means the number
  // is set.
  return any ? first_signal.load() : 0;
}

void StopSignals::SetSecondSignalStatus(int status) {
  second_signal_status.store(status);
}

void StopSignals::SetSecondSignalAction(std::function<void()> action) {
  if (second_pipe_fds[0] >= 0 || !action) return;
  if (::pipe2(second_pipe_fds, O_CLOEXEC) != 0) {
    std::fprintf(stderr,
                 "dualtask: a second stop signal will end the program without lowering "
                 "its flags: %s\n",
                 std::strerror(errno));
    return;
  }
  std::thread([action = std::move(action)] {
    char byte = 0;
    while (::read(second_pipe_fds[0], &byte, 1) < 0 && errno == EINTR) {
    }
    try {
      action();
    } catch (...) {
      // The process ends all the same, with its status.
    }
    ::_exit(second_signal_status.load());
  }).detach();
  second_thread_waits.store(true);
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

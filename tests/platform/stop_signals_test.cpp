#include "platform/system/stop_signals.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <csignal>
#include <cstdlib>

namespace dualtask {
namespace {

// The child's part: every step that goes wrong ends it with a status of its own, so the failure
// says which.
void SignalTwice() {
  if (!StopSignals::Install()) std::_Exit(10);
  StopSignals::SetSecondSignalStatus(3);
  std::raise(SIGTERM);  // the process goes on
  pollfd readable{StopSignals::ReadFd(), POLLIN, 0};
  if (::poll(&readable, 1, 1000) != 1) std::_Exit(11);
  if (StopSignals::Take() != SIGTERM) std::_Exit(12);
  if (StopSignals::Take() != 0) std::_Exit(13);
  std::raise(SIGINT);
  std::_Exit(14);
}

// Runs in a process of its own: the handlers and their count belong to the whole process.
TEST(StopSignalsDeathTest, TheFirstSignalIsReadOnTheMainLoopTheSecondEndsTheProcessAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(SignalTwice(), ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace dualtask

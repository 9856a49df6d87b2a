#include "platform/system/stop_signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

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
  // GNU timeout's second SIGTERM to the process group, a group's Ctrl+C: the same request.
  std::raise(SIGTERM);
  std::raise(SIGINT);
  if (StopSignals::Take() != 0) std::_Exit(15);
  std::this_thread::sleep_for(
      std::chrono::milliseconds(static_cast<int>(StopSignals::kGraceSeconds * 1000) + 100));
  std::raise(SIGINT);
  std::_Exit(14);
}

// Runs in a process of its own: the handlers and their count belong to the whole process.
TEST(StopSignalsDeathTest, TheFirstSignalIsReadOnTheMainLoopALaterOneEndsTheProcessAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(SignalTwice(), ::testing::ExitedWithCode(3), "");
}

// With a second-signal action: the second signal wakes the action's thread, which does its part
// (a script's flag lowered through its own store connection) before the process ends; the main
// thread meanwhile goes on as if nothing happened.
void SignalTwiceWithAction(const std::string& mark) {
  if (!StopSignals::Install()) std::_Exit(10);
  StopSignals::SetSecondSignalStatus(3);
  StopSignals::SetSecondSignalAction([mark] { std::ofstream(mark) << "lowered"; });
  std::raise(SIGTERM);
  if (StopSignals::Take() != SIGTERM) std::_Exit(12);
  std::this_thread::sleep_for(
      std::chrono::milliseconds(static_cast<int>(StopSignals::kGraceSeconds * 1000) + 100));
  std::raise(SIGINT);
  std::this_thread::sleep_for(std::chrono::seconds(10));
  std::_Exit(14);
}

TEST(StopSignalsDeathTest, TheSecondSignalsActionRunsOnItsOwnThreadBeforeTheEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Named alike in the death test's own process, which runs this body again.
  const std::string mark = (std::filesystem::temp_directory_path() /
                            ("dualtask-stop-signals-" + std::to_string(::getuid())))
                               .string();
  std::filesystem::remove(mark);
  EXPECT_EXIT(SignalTwiceWithAction(mark), ::testing::ExitedWithCode(3), "");
  std::ifstream in(mark);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "lowered");
  std::filesystem::remove(mark);
}

}  // namespace
}  // namespace dualtask

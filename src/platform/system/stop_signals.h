#pragma once

#include <functional>
#include <string>

namespace dualtask {

// SIGTERM, SIGINT and SIGHUP (a study script's kill, Ctrl+C, a shutdown, a closed terminal) turned
// into a file descriptor that the main loop watches, so that the program ends a run the way it
// ends any other: on its main thread, with its files written. The handler itself only writes one
// byte, except at a second signal: that one ends the process at once with the status set below,
// so a run's journal stays on the disk for dualtask-recover. A signal that comes within the grace
// period of the first is the same request as the first and changes nothing. Before it ends, the
// second-signal action runs on a thread of its own (a handler may not touch the store): it lowers
// what a script waits on. A third signal ends the process even while that action still runs.
class StopSignals {
 public:
  // Signals this soon after the first one count as the first.
  static constexpr double kGraceSeconds = 1.0;
  // Installs the handlers (once per process; later calls do nothing). False, with the reason on
  // standard error, when they cannot be installed: the signals then keep their default action.
  static bool Install();
  // The read end of the handlers' pipe: readable once a signal has arrived. -1 before Install.
  static int ReadFd();
  // The first signal that arrived and has not been taken yet (0 when none); empties the pipe.
  static int Take();
  // The status a second signal ends the process with (3 until set).
  static void SetSecondSignalStatus(int status);
  // What runs before a second signal ends the process, on a thread started now that waits for it
  // (once per process; later calls do nothing). The action must use nothing of the main thread's
  // (its own store connection) and finish in bounded time.
  static void SetSecondSignalAction(std::function<void()> action);
  // "SIGTERM", "SIGINT", "SIGHUP", or "signal N".
  static std::string Name(int signal_number);
};

}  // namespace dualtask

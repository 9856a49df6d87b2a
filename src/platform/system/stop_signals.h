#pragma once

#include <string>

namespace dualtask {

// SIGTERM, SIGINT and SIGHUP (a study script's kill, Ctrl+C, a shutdown, a closed terminal) turned
// into a file descriptor that the main loop watches, so that the program ends a run the way it
// ends any other: on its main thread, with its files written. The handler itself only writes one
// byte, except at a second signal: that one ends the process at once with the status set below,
// without running anything else, so a run's journal stays on the disk for dualtask-recover.
class StopSignals {
 public:
  // Installs the handlers (once per process; later calls do nothing). False, with the reason on
  // standard error, when they cannot be installed: the signals then keep their default action.
  static bool Install();
  // The read end of the handlers' pipe: readable once a signal has arrived. -1 before Install.
  static int ReadFd();
  // The first signal that arrived and has not been taken yet (0 when none); empties the pipe.
  static int Take();
  // The status a second signal ends the process with (3 until set).
  static void SetSecondSignalStatus(int status);
  // "SIGTERM", "SIGINT", "SIGHUP", or "signal N".
  static std::string Name(int signal_number);
};

}  // namespace dualtask

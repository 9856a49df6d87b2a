#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "core/standard_error.h"

namespace dualtask {

class Host;

// What the program tells the script that started it when it ends. A script waits for
// RUNNING/DUAL_TASK to become 0 and then reads this status: only 0 means the run's results are
// complete on disk.
enum class ExitStatus : int {
  kAllWritten = 0,      // the real run ended and its files, its log and its scores were written
  kCouldNotStart = 2,   // no run took place: display too slow, store unusable, a bad value
  kNotAllWritten = 3,   // the run ended but a result file, the log or the scores are missing
  kAlreadyRunning = 4,  // another program holds this store or program folder
};

// The status main returns. Reports only make it worse: a later success never hides an earlier
// failure.
void ReportExitStatus(ExitStatus status);
ExitStatus ProgramExitStatus();
// For tests, and for a program that starts over: back to kAllWritten.
void ResetExitStatus();

// How long the end of a scripted start keeps trying a store that another process holds locked.
struct StoreRetryPolicy {
  int attempts = 60;
  std::chrono::milliseconds pause{1000};
  // Waits between attempts; tests replace it to run without delay.
  std::function<void(std::chrono::milliseconds)> sleep;
};
void SetStoreRetryPolicy(StoreRetryPolicy policy);
const StoreRetryPolicy& CurrentStoreRetryPolicy();

// Runs `write` until it succeeds or the policy's attempts are used up; true when it succeeded. The
// last failure's text goes to `failure` (when given).
bool RetryStoreWrite(const std::function<void()>& write, std::string* failure = nullptr);

// Lowers RUNNING/DUAL_TASK (the end of a scripted start's handshake), retrying while the store is
// busy. False when the flag stayed up (the reason then is on standard error).
bool LowerRunningFlag();
// As LowerRunningFlag, in the store `store`, which is opened first when it is not the current one
// (a start whose store could not be opened, locked by another process, tries it again each time);
// `open_backend` makes the stores' backend first while there is none.
bool LowerRunningFlagOf(const std::string& store, const std::function<void()>& open_backend = {});

// Ends a session that cannot go on before its real run (a display too slow, a store value of the
// wrong form, a value a check refused): in a scripted start RUNNING/DUAL_TASK goes to 0; the
// status becomes kCouldNotStart and the application is told to end. The box that explains the
// failure has been shown by the caller. Does nothing the second time.
void EndSessionThatCouldNotStart(Host& host, bool scripted_start);
// True once the session was ended that way.
bool SessionEndedBeforeRun();

// The real run has ended (its end is being written); a failure after this is no failure to start.
void NoteRealRunEnded();
bool RealRunEnded();

// A signal asked the program to end during the real run: its name, for the run's end, which then
// reports kNotAllWritten (the run is shorter than asked). Empty while none did.
void NoteStoppedBySignal(const std::string& signal_name);
const std::string& StoppedBySignal();

}  // namespace dualtask

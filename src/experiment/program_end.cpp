/*
 * Keeps the program's ending in one process-wide state: the worst exit status reported, whether
 * the session or the real run ended, and a stopping signal's name. It also lowers the running flag
 * in the parameter store, and both ways of doing so go through RetryStoreWrite, which follows the
 * policy held in the same state. The state has no lock of its own.
 */
#include "experiment/program_end.h"

#include <thread>

#include "core/host.h"
#include "params/parameter_store.h"

namespace dualtask {
namespace {

struct EndState {
  ExitStatus status = ExitStatus::kAllWritten;
  bool session_ended = false;
  bool real_run_ended = false;
  std::string stopped_by_signal;
  StoreRetryPolicy retry;
};

EndState& State() {
  static EndState state;
  return state;
}

// Ranks statuses apart from their numeric values: kNotAllWritten is 3 and kCouldNotStart is 2, yet
// kCouldNotStart ranks higher and replaces it.
int Severity(ExitStatus status) {
  switch (status) {
    case ExitStatus::kAllWritten:
      return 0;
    case ExitStatus::kNotAllWritten:
      return 1;
    case ExitStatus::kCouldNotStart:
      return 2;
    case ExitStatus::kAlreadyRunning:
      return 3;
  }
  return 3;
}

}  // namespace

void ReportExitStatus(ExitStatus status) {
  if (Severity(status) > Severity(State().status)) State().status = status;
}

ExitStatus ProgramExitStatus() {
  return State().status;
}

// The retry policy is kept; only the status, the two flags and the signal's name go back.
void ResetExitStatus() {
  State().status = ExitStatus::kAllWritten;
  State().session_ended = false;
  State().real_run_ended = false;
  State().stopped_by_signal.clear();
}

void SetStoreRetryPolicy(StoreRetryPolicy policy) {
  State().retry = std::move(policy);
}

const StoreRetryPolicy& CurrentStoreRetryPolicy() {
  return State().retry;
}

bool RetryStoreWrite(const std::function<void()>& write, std::string* failure) {
  const StoreRetryPolicy& policy = State().retry;
  // At least one attempt is made, even with a policy of 0 or less.
  const int attempts = policy.attempts < 1 ? 1 : policy.attempts;
  for (int attempt = 1;; ++attempt) {
    try {
      write();
      return true;
    } catch (const std::exception& error) {
      if (failure != nullptr) *failure = error.what();
      // Leaves before the pause, so 60 attempts wait 59 times, about 59 seconds at one second each
      // plus the writes themselves.
      if (attempt >= attempts) return false;
    }
    if (policy.sleep) {
      policy.sleep(policy.pause);
    } else {
      std::this_thread::sleep_for(policy.pause);
    }
  }
}

bool LowerRunningFlag() {
  std::string failure;
  if (RetryStoreWrite([] { params::Write(params::keys::kRunningDualTask, false); }, &failure)) {
    return true;
  }
  TellStandardError("RUNNING/DUAL_TASK could not be set to 0: " + failure);
  return false;
}

bool LowerRunningFlagOf(const std::string& store, const std::function<void()>& open_backend) {
  std::string failure;
  // Tried again only while another process holds the store: one that cannot be opened at all (no
  // room for it, a damaged database) ends the start at once.
  bool locked = true;
  const bool lowered = RetryStoreWrite(
                           [&] {
                             // After an error that is not a lock, the next attempt returns without
                             // writing. RetryStoreWrite takes that for success and stops, and the
                             // `&& locked` after it turns the result into false; `failure` still
                             // holds the real error's text.
                             if (!locked) return;
                             try {
                               if (params::GetStoreBackend() == nullptr && open_backend)
                                 open_backend();
                               if (params::CurrentStoreName() != store)
                                 params::OpenParameterStore(store);
                               params::Write(params::keys::kRunningDualTask, false);
                             } catch (const std::exception& error) {
                               const std::string text = error.what();
                               // The error's wording is the only sign of a lock here, so a backend
                               // whose message has neither word gets no further write.
                               locked = text.find("locked") != std::string::npos ||
                                        text.find("busy") != std::string::npos;
                               throw;
                             }
                           },
                           &failure) &&
                       locked;
  if (!lowered) TellStandardError("RUNNING/DUAL_TASK could not be set to 0: " + failure);
  return lowered;
}

void EndSessionThatCouldNotStart(Host& host, bool scripted_start) {
  if (State().session_ended) return;
  // Set before anything else, so a second call returns early and neither lowers the flag nor
  // terminates again.
  State().session_ended = true;
  ReportExitStatus(ExitStatus::kCouldNotStart);
  TellStandardError("the session could not start; the program ends with status " +
                    std::to_string(static_cast<int>(ExitStatus::kCouldNotStart)) + ".");
  // The flag goes down before the host is told to end, and this may block for all the policy's
  // attempts while the store stays locked. A failure is only written to standard error; the
  // program ends all the same.
  if (scripted_start) LowerRunningFlag();
  host.Terminate();
}

bool SessionEndedBeforeRun() {
  return State().session_ended;
}

void NoteRealRunEnded() {
  State().real_run_ended = true;
}

bool RealRunEnded() {
  return State().real_run_ended;
}

void NoteStoppedBySignal(const std::string& signal_name) {
  State().stopped_by_signal = signal_name;
}

const std::string& StoppedBySignal() {
  return State().stopped_by_signal;
}

}  // namespace dualtask

#include "core/log.h"
#include "experiment/session.h"

namespace dualtask {

ExitStatus Session::StopForSignal(const std::string& signal_name) {
  Host& host = *env_.host;
  if (RealRunEnded()) {
    // A scripted start's end ends the program by itself; an operator start waits at the log
    // control, whose files are written already.
    TellStandardError(signal_name + " after the run's end: the program ends.");
    if (!env_.scripted_start) host.Terminate();
    return ExitStatus::kNotAllWritten;
  }
  if (RunInProgress() && !settings_.exercise) {
    if (StoppedBySignal().empty()) {
      NoteStoppedBySignal(signal_name);
      status_.stop_requested = true;
      const std::string note = "The run was stopped by " + signal_name + " after " +
                               std::to_string(tracking_.updates.seconds_elapsed) + " s of " +
                               std::to_string(settings_.CurrentRunDuration()) + " s.";
      AddLogLine(note);
      TellStandardError(note + " It ends at the next trial start, and its files are written.");
    }
    return ExitStatus::kNotAllWritten;
  }
  // Before the real run (an exercise run included, which writes nothing): no run took place.
  if (RunInProgress()) timer_->SetEnabled(false);
  TellStandardError(signal_name + " before the real run: no run took place.");
  EndSessionThatCouldNotStart(host, env_.scripted_start);
  return ExitStatus::kCouldNotStart;
}

}  // namespace dualtask

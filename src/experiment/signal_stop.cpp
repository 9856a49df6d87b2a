#include "experiment/signal_stop.h"

#include "core/log.h"
#include "experiment/session.h"

namespace dualtask {

ExitStatus StopForSignal(Session& session, const std::string& signal_name) {
  Host& host = *session.env.host;
  if (RealRunEnded()) {
    // A scripted start's end ends the program by itself; an operator start waits at the log
    // control, whose files are written already.
    TellStandardError(signal_name + " after the run's end: the program ends.");
    if (!session.env.scripted_start) host.Terminate();
    return ExitStatus::kNotAllWritten;
  }
  if (session.RunInProgress() && !session.settings.exercise) {
    if (StoppedBySignal().empty()) {
      NoteStoppedBySignal(signal_name);
      session.status.stop_requested = true;
      const std::string note = "The run was stopped by " + signal_name + " after " +
                               std::to_string(session.TrackingTask.updates.seconds_elapsed) +
                               " s of " + std::to_string(session.settings.CurrentRunDuration()) +
                               " s.";
      AddLogLine(note);
      TellStandardError(note + " It ends at the next trial start, and its files are written.");
    }
    return ExitStatus::kNotAllWritten;
  }
  // Before the real run (an exercise run included, which writes nothing): no run took place.
  if (session.RunInProgress()) session.Timer->SetEnabled(false);
  TellStandardError(signal_name + " before the real run: no run took place.");
  EndSessionThatCouldNotStart(host, session.env.scripted_start);
  return ExitStatus::kCouldNotStart;
}

}  // namespace dualtask

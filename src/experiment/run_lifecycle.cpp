#include <algorithm>
#include <filesystem>
#include <string>

#include "core/build_version.h"
#include "core/information_texts.h"
#include "core/log.h"
#include "experiment/program_end.h"
#include "experiment/run_output_check.h"
#include "experiment/session.h"
#include "experiment/tracking_math.h"
#include "params/parameter_store.h"
#include "recording/log_file.h"
#include "recording/post_run_outputs.h"
#include "recording/presented_event_times.h"
#include "recording/result_files.h"
#include "recording/run_end_writes.h"
#include "report/run_report.h"
#include "timing/hp_video_timer.h"
#include "timing/phase_lengths.h"
#include "timing/run_timing_log.h"
#include "timing/timing_summary.h"

namespace dualtask {

namespace keys = params::keys;

namespace {

// What the run's report shows beyond the result files.
report::RunReportExtras ReportExtras(const std::string& session_id,
                                     const timing::THPVideoTimer& timer) {
  report::RunReportExtras extras;
  extras.session_id = session_id;
  {
    // The timer's own account of the run, rather than the timing errors the log registered.
    const timing::TimingSummary summary = timer.Summary();
    if (!summary.backend.empty()) {
      extras.display_back_end = summary.backend;
      extras.display_locked = summary.locked;
      report::TimingFacts facts;
      facts.missed_refreshes = static_cast<int64_t>(summary.missed);
      facts.late_updates = static_cast<int64_t>(summary.late_updates);
      facts.largest_gap = summary.largest_update_gap_s;
      facts.caught_up = static_cast<int64_t>(summary.caught_up);
      facts.largest_lateness = summary.largest_lateness_s;
      facts.source = "timer";
      extras.timing = facts;
    }
  }
  return extras;
}

}  // namespace

// A display that cannot pace the trials would show a first probe that never goes away; a user id
// that cannot name the result files, a folder that takes no files or a disk without room for the
// journal would lose the run.
std::string Session::StartProblem() const {
  const uint32_t refresh_rate = status_.refresh_rate;
  if (!timing::RefreshRateCanPaceTrials(refresh_rate)) {
    return "The display reports a refresh rate of " + std::to_string(refresh_rate) +
           " Hz. The dual task needs at least " + std::to_string(timing::kMinimumRefreshRate) +
           " Hz to pace its trials, so the session cannot start.";
  }
  // Lambda and gain are checked where each run reads them (StartRun).
  if (!env_.keep_results) return "";
  return RunOutputProblem(CollectResultSources());
}

namespace {

std::string StoppedRunNote() {
  return "the run was stopped by " + StoppedBySignal() +
         " before its time; its files are written, and the program ends with status " +
         std::to_string(static_cast<int>(ExitStatus::kNotAllWritten)) + ".";
}

// The scores a starting script reads back at a scripted start's end.
void WriteScores(uint16_t nominal_score, int32_t score) {
  params::Write(keys::kResultsDualTaskNominalScore, static_cast<int32_t>(nominal_score));
  params::Write(keys::kResultsDualTaskScore, score);
}

}  // namespace

void Session::PrepareNextRun() {
  if (const std::string problem = StartProblem(); !problem.empty()) {
    RefuseSession(problem);
    return;
  }
  if (env_.onsets != nullptr) {
    const OnsetStartProblem onsets = env_.onsets->PrepareSession();
    if (!onsets.text.empty()) {
      if (!onsets.may_go_on_without || env_.scripted_start) {
        // A study that records a recorder's data must not run blind.
        RefuseSession(onsets.text + (env_.scripted_start && onsets.may_go_on_without
                                         ? " A scripted start does not run without its markers."
                                         : ""));
        return;
      }
      if (env_.host->ShowMessage(onsets.text + "\n\nGo on without markers?", "Dual task error",
                                 MessageKind::Confirmation,
                                 MessageButtons::YesNo) != MessageResult::Yes) {
        status_.input_enabled = false;
        EndSessionThatCouldNotStart(*env_.host, env_.scripted_start);
        return;
      }
      env_.onsets->GoOnWithout();
    }
  }
  // The journal's room is held from before the participant begins until the run takes it.
  if (!settings_.exercise && env_.journal) {
    if (const std::string problem = journal_.ReserveRoom(CollectResultSources());
        !problem.empty()) {
      RefuseSession(problem);
      return;
    }
  }
  ShowTaskInformation(
      std::string(settings_.exercise ? kExerciseInformationText : kRealRunInformationText));
}

void Session::RefuseSession(const std::string& reason) {
  status_.input_enabled = false;
  journal_.ReleaseRoom();
  env_.host->ShowMessage(reason, "Dual task error", MessageKind::Error, MessageButtons::Ok);
  // A starting script waits for RUNNING/DUAL_TASK; the status tells it that no run took place,
  // which the scores it set to 0 cannot.
  EndSessionThatCouldNotStart(*env_.host, env_.scripted_start);
}

void Session::ShowTaskInformation(const std::string& text) {
  const std::array<int32_t, 4> digits =
      memory_search_.ChooseMemorySet(env_.clock_seed ? env_.clock_seed() : 0);
  env_.host->ShowTaskInformation(text, digits);
  memory_search_.memory_set = digits;
  SetVisible(true);
}

void Session::StartRun() {
  // A session ended meanwhile (its box closed the screen this run was waiting on) starts no run
  // and opens no journal.
  if (SessionEndedBeforeRun()) return;
  TrackingPace pace;
  pace.lambda = params::Read(keys::kDualTaskLambda);
  pace.updates_per_second = static_cast<int32_t>(status_.refresh_rate >> 1);
  pace.step_factor = TrackingStepFactor(pace.lambda, pace.updates_per_second);
  pace.gain = params::Read(keys::kDualTaskGain);
  // Read again here, so a value changed after the session's start is caught as well.
  if (const std::string problem = TrackingValueProblem(pace.lambda, pace.gain); !problem.empty()) {
    RefuseSession(problem);
    return;
  }

  PrepareScoreBar();
  if (settings_.show_scores) DrawScoreBar();
  memory_search_.StartRun(status_.refresh_rate);
  status_.stop_requested = false;
  env_.host->ShowPointer(false);

  ClearLog();
  // A saved log names the build that recorded its run, whoever reads it later.
  AddLogLine("Program: dualtask " + ProgramBuild());
  if (!serial_port_note_.empty()) AddLogLine(serial_port_note_);
  for (const std::string& note : start_notes_) AddLogLine(note);
  // How this run is timed outlives the clear: a saved log must tell a locked run from a modelled
  // one.
  for (const std::string& line : timer_->TimingReport()) AddLogLine(line);
  // So are the sources of the answers' time stamps.
  if (env_.key_time_source) AddLogLine(env_.key_time_source());
  if (env_.joystick != nullptr && !env_.joystick->TimeSource().empty()) {
    AddLogLine(env_.joystick->TimeSource());
  }
  if (env_.serial_port != nullptr && env_.serial_port->Connected() &&
      !env_.serial_port->TimeSource().empty()) {
    AddLogLine(env_.serial_port->TimeSource());
  }

  tracking_.StartRun(pace, settings_.remember_movements);

  // Update events come once the beam has passed the cursor's lower edge, so a step is never drawn
  // half above and half below the beam.
  const int32_t bottom_line = view_.cursor.top + view_.cursor.height - 1 + window_.top;
  timer_->SetUpdateEventMinimumScanLine(static_cast<uint32_t>(std::max<int32_t>(bottom_line, 0)));
  tracking_.ConfinePointer(window_.left, window_.width, bottom_line);
  if (env_.desktop_notes) {
    desktop_ = env_.desktop_notes();
    for (const std::string& line : desktop_.lines) AddLogLine(line);
    for (const std::string& fault : desktop_.faults) RegisterError(fault);
  }

  if (!settings_.exercise && env_.journal) journal_.Start(CollectResultSources(), env_.onsets);
  recorder_.Reset();
  timer_->SetEnabled(true);
  recorder_.SessionStart(Elapsed(), settings_.exercise, tracking_.cursor.maximum_deviation);
  // Presented pictures reach the screen at a refresh: a probe asked for at whatever moment the
  // run began may miss the next one and be seen a refresh short.
  if (env_.host->PresentsFrames()) {
    memory_search_.PresentProbeAtNextRefresh();
  } else if (!memory_search_.PresentProbe(status_.stop_requested)) {
    StopRun();
  }
}

void Session::StopRun() {
  recorder_.SessionEnd(Elapsed(), settings_.exercise);
  // Whatever follows (the next run's information screen, its start) goes by the clock.
  handled_event_seconds_ = -1;
  // The log's length is the one the clock measured, also when the last refresh was caught up.
  const double run_end = timer_->ElapsedSeconds();
  timer_->SetEnabled(false);
  LogRunTiming(*timer_, run_end, settings_.CurrentRunDuration());
  view_.score_bar.visible = false;
  WindowChanged();
  env_.host->ShowPointer(true);
  env_.host->ClipPointer(nullptr);
  if (settings_.exercise) {
    // Still inside the timer's handler: the information screen is modal, and the next StartRun
    // enables the timer again once the participant has confirmed it.
    SetVisible(false);
    SetExercise(false);
    PrepareNextRun();
  } else {
    status_.input_enabled = false;
    EndRealRun();
  }
}

void Session::StopRealRunNow() {
  if (RunInProgress() && !settings_.exercise) StopRun();
}

bool Session::RunInProgress() const {
  return timer_ != nullptr && timer_->Enabled();
}

// The end of the real run. Nothing here may keep the rest from happening: a store that is busy or
// broken never costs the result files or the log, and a file that cannot be written never leaves
// RUNNING/DUAL_TASK up. The journal is completed only when the files and the log are on the disk;
// otherwise it stays, and dualtask-recover writes them once the cause is mended.
void Session::EndRealRun() {
  NoteRealRunEnded();
  // Every event is on the disk before the files are begun: a crash while they are written still
  // leaves the whole run to recover.
  journal_.Finish();

  bool scores_written = true;
  if (env_.scripted_start) {
    try {
      WriteScores(score_.nominal(), ComputeScore());
    } catch (const std::exception& error) {
      scores_written = false;
      AddLogLine(
          std::string("ERROR: The parameter store did not take the scores at the run's end (") +
          error.what() + "); they are tried again once the files and this log are written.");
      TellStandardError(std::string("the scores could not be written yet: ") + error.what());
    }
  }

  ResultSources sources = CollectResultSources();
  if (env_.onsets != nullptr) {
    sources.markers = env_.onsets->FinishRun();
    sources.presented = env_.onsets->TakePresentedOnsets();
  }
  // What the participant saw is the onset every file keeps, the lab's own files as the dataset.
  recorder_.PutPresentedOnsets(sources.presented);
  if (const std::string line = ProbeOnsetsLine(sources.presented); !line.empty()) {
    AddLogLine(line);
  }
  ResultFilesLedger ledger = journal_.BeginOutputs(sources, env_.post_run_outputs);
  // Each file is handed to the disk as it closes, each folder once after all of its files; the
  // journal hears of each file once its folder is synced.
  const bool save_log = env_.scripted_start || !StoppedBySignal().empty();
  const RunLogPaths log_paths = RunLogPathsFor(sources);
  const RunEndWritten written =
      env_.keep_results ? WriteRunEnd(sources, &ledger, save_log ? log_paths : RunLogPaths{},
                                      env_.post_run_outputs, journal_.PostRunOutputsObserver())
                        : RunEndWritten{true, true};
  const bool files_written = written.files;
  const bool log_saved = save_log && written.log;
  if (log_saved)
    journal_.LogSaved(sources, log_paths.own.empty() ? log_paths.latest : log_paths.own);
  // The report is drawn from the run's sources and logs nothing: it may follow the flag. The
  // journal is completed after it, so a crash while it is drawn still names the run as unfinished
  // (a recovery then finds everything written).
  const auto make_report = [&] {
    return !report::MakeRunReport(sources, env_.report_output,
                                  ReportExtras(settings_.session_id, *timer_))
                .empty();
  };

  bool all_written = files_written;
  if (env_.scripted_start) {
    all_written = all_written && log_saved;
    // The scores must be in before the flag falls: a script reads them as soon as it does.
    std::string failure;
    const bool handshake_done = RetryStoreWrite(
        [&] {
          if (!scores_written) {
            WriteScores(score_.nominal(), ComputeScore());
            scores_written = true;
          }
          params::Write(keys::kRunningDualTask, false);
        },
        &failure);
    if (!handshake_done) {
      TellStandardError("the parameter store could not take the run's end: " + failure);
      LowerRunningFlag();
    }
    // After the flag: a script finds the report once the program has ended.
    make_report();
    journal_.End(files_written && log_saved);
    all_written = all_written && scores_written && handshake_done;
    const bool stopped = !StoppedBySignal().empty();
    ReportExitStatus(all_written && !stopped ? ExitStatus::kAllWritten
                                             : ExitStatus::kNotAllWritten);
    if (!all_written) {
      TellStandardError(
          "the run ended, but not all of its results were written; the program ends "
          "with status " +
          std::to_string(static_cast<int>(ExitStatus::kNotAllWritten)) + ".");
    } else if (stopped) {
      TellStandardError(StoppedRunNote());
    }
    env_.host->Terminate();
  } else if (!StoppedBySignal().empty()) {
    // Nobody is at the log control to save the log: it was saved as a scripted start saves it.
    make_report();
    journal_.End(files_written && log_saved);
    ReportExitStatus(ExitStatus::kNotAllWritten);
    TellStandardError(StoppedRunNote());
    env_.host->Terminate();
  } else {
    const bool report_saved = make_report();
    journal_.End(files_written);
    ReportExitStatus(all_written ? ExitStatus::kAllWritten : ExitStatus::kNotAllWritten);
    SetRunLogPaths(log_paths);
    SetLogFileName(log_paths.own.empty() ? log_paths.latest : log_paths.own);
    env_.host->ShowLogControl();
    // After the log control, so that the report can take its place beside it.
    if (report_saved) env_.report_output->ShowSaved();
  }
}

}  // namespace dualtask

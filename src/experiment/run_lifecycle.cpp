#include <algorithm>
#include <string>

#include "experiment/form1.h"
#include "experiment/information_texts.h"
#include "experiment/tracking_math.h"
#include "export/bids/run_export.h"
#include "memsearch/phase_lengths.h"
#include "params/parameter_store.h"
#include "recording/log.h"
#include "recording/result_files.h"
#include "report/run_report.h"

namespace dualtask {

namespace keys = params::keys;

namespace {

// What the run's report shows beyond the result files.
report::RunReportExtras ReportExtras(const TForm1& form) {
  report::RunReportExtras extras;
  extras.session_id = form.SessionId;
  return extras;
}

}  // namespace

void TForm1::PrepareNextRun() {
  if (const std::string problem = SessionStartProblem(); !problem.empty()) {
    RefuseSession(problem);
    return;
  }
  ShowTaskInformation(std::string(Exercise ? kExerciseInformationText : kRealRunInformationText));
}

// What would spoil the session, found before the participant sees anything: a display that
// cannot pace the trials would show a first probe that never goes away, a user id that cannot
// name the result files would lose the run, and a lambda or gain that is no number would run the
// cursor on NaN.
std::string TForm1::SessionStartProblem() const {
  if (!RefreshRateCanPaceTrials(state.RefreshRate)) {
    return "The display reports a refresh rate of " + std::to_string(state.RefreshRate) +
           " Hz. The dual task needs at least " + std::to_string(kMinimumRefreshRate) +
           " Hz to pace its trials, so the session cannot start.";
  }
  if (std::string problem =
          ResultNameProblem(env.program_folder, UserId, RunTag(), Training, ScoreTag());
      !problem.empty()) {
    return problem;
  }
  return TrackingValueProblem(params::Read(keys::kDualTaskLambda),
                              params::Read(keys::kDualTaskGain));
}

void TForm1::RefuseSession(const std::string& reason) {
  InputEnabled = false;
  env.host->ShowMessage(reason, "Dual task error", MessageKind::Error, MessageButtons::Ok);
  // A starting script waits for this flag; the scores it set to 0 stay 0.
  if (env.scripted_start) params::Write(keys::kRunningDualTask, false);
  env.host->Terminate();
}

void TForm1::ShowTaskInformation(const std::string& text) {
  const std::array<int32_t, 4> digits = ChooseMemorySet();
  env.host->ShowTaskInformation(text, digits);
  SetMemorySet(digits);
  SetVisible(true);
}

void TForm1::ResetMemoryCounters() {
  state.TrialsDone = 0;
  state.MemoryErrors = 0;
  state.CorrectRejectionCount = 0;
  state.IncorrectCount = 0;
  state.HitCount = 0;
  state.FalseAlarmCount = 0;
  state.MissingCount = 0;
  state.UnclassifiedCount = 0;
}

void TForm1::StartRun() {
  state.Lambda = params::Read(keys::kDualTaskLambda);
  state.UpdatesPerSecond = static_cast<int32_t>(state.RefreshRate >> 1);
  state.StepFactor = TrackingStepFactor(state.Lambda, state.UpdatesPerSecond);
  state.Gain = params::Read(keys::kDualTaskGain);
  // Read again here, so a value changed after the session's start is caught as well.
  if (const std::string problem = TrackingValueProblem(state.Lambda, state.Gain);
      !problem.empty()) {
    RefuseSession(problem);
    return;
  }

  PrepareScoreBar();
  if (ShowScores) DrawScoreBar();
  ResetMemoryCounters();
  state.StopRequested = false;
  env.host->ShowPointer(false);

  ClearLog();
  if (!serial_port_note_.empty()) AddLogLine(serial_port_note_);
  for (const std::string& note : start_notes_) AddLogLine(note);

  state.RestartTracking = true;
  state.TrackingErrors = 0;
  state.UpdatesInSecond = 0;
  state.LastUpdateTime = 0;
  state.DeviationSum = 0;
  state.DeviationAbsSum = 0;
  state.DeviationSquareSum = 0;
  state.DeviationSamples = 0;
  state.UpdateNumber = 0;
  state.SecondsElapsed = 0;
  state.InterErrorSquareSum = 0;
  state.InterErrorSum = 0;
  state.LastErrorTime = 0;
  // Refresh events counted after the previous run's last update belong to no update of this run;
  // carried over, they would register a false "Erroneous video event count" at its first update.
  state.VideoEventsSinceUpdate = 0;

  // Update events come once the beam has passed the cursor's lower edge, so a step is never drawn
  // half above and half below the beam.
  state.CursorBottomLine = shpCursor.top + shpCursor.height - 1 + Top;
  HPVideoTimer1->SetUpdateEventMinimumScanLine(
      static_cast<uint32_t>(std::max<int32_t>(state.CursorBottomLine, 0)));

  // The pointer may move along one screen line only. Pointer positions are the window's client
  // coordinates moved by the window's place on the screen (client and window coincide without a
  // border, which is how sessions are run).
  state.PointerClipRect =
      ScreenRect{Left, state.CursorBottomLine, Left + Width, state.CursorBottomLine};
  const ScreenRect inclusive{Left, state.CursorBottomLine, Left + Width - 1,
                             state.CursorBottomLine};
  env.host->ClipPointer(&inclusive);
  state.MouseCentreX = shpTop.width / 2 + state.CentreX;
  state.MouseX = state.MouseCentreX;
  state.PreviousInput = 0;
  env.host->SetPointerPos(Left + state.MouseCentreX, state.CursorBottomLine);

  ResetEventList();
  HPVideoTimer1->SetEnabled(true);
  RecordSessionStart(Elapsed());
  state.EarliestAnswerCountdown = static_cast<int32_t>(state.RefreshRate * 13 / 10);
  PresentProbe();
}

void TForm1::StopRun() {
  RecordSessionEnd(Elapsed());
  HPVideoTimer1->SetEnabled(false);
  imgScore.visible = false;
  WindowChanged();
  env.host->ShowPointer(true);
  env.host->ClipPointer(nullptr);
  if (Exercise) {
    // Still inside the timer's handler: the information screen is modal, and the next StartRun
    // enables the timer again once the participant has confirmed it.
    SetVisible(false);
    SetExercise(false);
    PrepareNextRun();
  } else {
    InputEnabled = false;
    EndRealRun();
  }
}

std::string TForm1::LogFilePath() const {
  // An empty id has no folder of its own: its logs go to the program folder's "Logs".
  const std::string user_folder =
      UserId.empty() ? env.program_folder : EnsureSubfolder(env.program_folder, UserId);
  std::string logs = user_folder.empty() ? std::string() : EnsureSubfolder(user_folder, "Logs");
  // A folder that cannot be made still gives the full path, so that saving reports it by name
  // instead of writing somewhere else.
  if (logs.empty()) logs = env.program_folder + (UserId.empty() ? "" : UserId + "/") + "Logs/";
  return logs + UserId + "DualTaskLog.txt";
}

void TForm1::EndRealRun() {
  if (env.scripted_start) {
    params::Write(keys::kResultsDualTaskNominalScore, static_cast<int32_t>(NominalScore));
    params::Write(keys::kResultsDualTaskScore, ComputeScore());
    const ResultSources sources = CollectResultSources(*this);
    WriteResultFiles(sources);
    bids::ExportBidsRunOf(*this);
    // Before the flag below: a script that waits for it finds the report in place.
    report::MakeRunReport(sources, env.report_output, ReportExtras(*this));
    SaveLog(LogFilePath());
    params::Write(keys::kRunningDualTask, false);
    env.host->Terminate();
  } else {
    const ResultSources sources = CollectResultSources(*this);
    WriteResultFiles(sources);
    bids::ExportBidsRunOf(*this);
    const bool report_saved =
        !report::MakeRunReport(sources, env.report_output, ReportExtras(*this)).empty();
    SetLogFileName(LogFilePath());
    env.host->ShowLogControl();
    // After the log control, so that the report can take its place beside it.
    if (report_saved) env.report_output->ShowSaved();
  }
}

}  // namespace dualtask

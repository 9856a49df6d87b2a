// The program entry: module start-up (the parameter store "QAV" and the operator log), then the
// windows in their order and the start mode chosen by the command line.

#include <QApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/entry.h"
#include "app/program_options.h"
#include "app/qt/display_connection.h"
#include "app/qt/participant_screen_qt.h"
#include "app/qt/program_windows.h"
#include "app/qt/qt_host.h"
#include "app/qt/window_system_start.h"
#include "core/log.h"
#include "experiment/program_end.h"
#include "params/parameter_store.h"
#include "platform/audio/sdl_audio.h"
#include "platform/display/present_channel.h"
#include "platform/display/program_timer_platform.h"
#include "platform/joystick/joystick_input.h"
#include "platform/qt/main_thread_dispatcher.h"
#include "platform/serial/termios_serial_port.h"
#include "platform/store/default_store.h"
#include "platform/system/instance_lock.h"
#include "platform/system/program_folder.h"
#include "platform/system/realtime_scheduling.h"
#include "platform/system/sdl_hints.h"
#include "platform/system/stop_signals.h"
#include "recording/event_list.h"
#include "recording/journal/recovery.h"
#include "recording/qt/log_window.h"
#include "report/folder_runs.h"

namespace {

// A failure that reaches the end of an event handler is shown in the error box, as the window
// platform did; it never unwinds through the event loop.
class Application final : public QApplication {
 public:
  Application(int& argc, char** argv, dualtask::Host& host)
      : QApplication(argc, argv), host_(host) {}

  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
      host_.ShowError(error.what(), dualtask::FailureKind::kStepFailed);
    }
    return false;
  }

 private:
  dualtask::Host& host_;
};

// The run's event list lives as long as the process: it is allocated once.
dualtask::EventList session_events;

// The error box also writes its text on standard error.
void ReportStartupError(dualtask::Host& host, const std::string& text) {
  host.ShowError(text, dualtask::FailureKind::kStepFailed);
}

// One program per store and per program folder: a second one would lower the first one's
// RUNNING/DUAL_TASK and overwrite its scores and log. Held until the process ends.
struct InstanceLocks {
  std::unique_ptr<dualtask::InstanceLock> store;
  std::unique_ptr<dualtask::InstanceLock> folder;
};

// Empty text when both locks are held (or a lock file cannot be made at all, which is said on
// standard error and does not stop the program); otherwise why this program must not go on.
std::string TakeInstanceLocks(InstanceLocks& locks, const std::string& store_name,
                              const std::string& program_folder) {
  using dualtask::InstanceLock;
  struct Target {
    std::string path;
    std::string what;
    std::unique_ptr<InstanceLock>* lock;
  };
  std::string database;
  try {
    database = dualtask::store::DefaultStoreDatabasePath().string();
  } catch (const std::exception&) {
    // No place for the store: opening it reports that.
  }
  std::vector<Target> targets;
  if (!database.empty()) {
    targets.push_back({dualtask::StoreLockPath(database, store_name),
                       "the parameter store \"" + store_name + "\" of " + database, &locks.store});
  }
  targets.push_back({dualtask::ProgramFolderLockPath(program_folder),
                     "the program folder " + program_folder, &locks.folder});
  for (const Target& target : targets) {
    // A new account has no store folder yet: made now, its lock holds from the first start on.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(target.path).parent_path(), ignored);
    InstanceLock::Result result{};
    std::string reason;
    *target.lock = InstanceLock::TryAcquire(target.path, result, reason);
    if (result == InstanceLock::Result::HeldElsewhere) {
      return "Another dual task program is running with " + target.what +
             ". This one ends without writing anything.";
    }
    if (result == InstanceLock::Result::Unavailable) {
      std::fprintf(stderr, "dualtask: cannot lock %s (%s): %s\n", target.what.c_str(),
                   target.path.c_str(), reason.c_str());
    }
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace dualtask;

  const cli::OptionParser::Outcome options =
      ParseProgramOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (options.exit_status) return *options.exit_status;
  const std::vector<std::string>& arguments = options.operands;
  // Before anything is written: a desktop the task cannot run on ends the program here.
  if (const WindowSystemChoice window_system = ChooseProgramWindowSystem();
      window_system.kind == WindowSystemChoice::Kind::kRefuse) {
    std::fprintf(stderr, "dualtask: %s\n", window_system.note.c_str());
    return static_cast<int>(ExitStatus::kCouldNotStart);
  }
  // Before anything else: the time base's calibration runs while the program starts.
  display::BeginTimeBaseCalibration();
  LeaveStopSignalsToTheProgram();

  QtHost host;
  if (!arguments.empty()) host.unattended_box_seconds = UnattendedBoxSeconds();
  Application app(argc, argv, host);
  app.setApplicationName("Dual task");
  // The hidden log control window is the main window; other windows closing must not end the
  // program by themselves.
  QApplication::setQuitOnLastWindowClosed(false);
  SetLogHost(&host);

  const ProgramPlaces places = RunningProgramPlaces();
  const std::string& program_folder = places.program_folder;
  InstanceLocks locks;
  if (const std::string refusal = TakeInstanceLocks(
          locks, arguments.size() > 2 ? arguments[2] : std::string("QAV"), program_folder);
      !refusal.empty()) {
    // A script reads the status at once; only an operator, who started the program by hand, gets
    // a box to read (which repeats its text on standard error).
    if (arguments.empty()) {
      host.ShowError(refusal, FailureKind::kStepFailed);
    } else {
      std::fprintf(stderr, "dualtask: %s\n", refusal.c_str());
    }
    return static_cast<int>(ExitStatus::kAlreadyRunning);
  }

  // A scripted start's store: a study script waits on its RUNNING/DUAL_TASK, which must fall
  // whenever the program ends by itself, a start that found the store locked included.
  const std::string handshake_store = arguments.size() > 2 ? arguments[2] : "QAV";
  const auto open_backend = [] { params::SetStoreBackend(store::OpenDefaultStoreBackend()); };
  try {
    open_backend();
    params::OpenParameterStore("QAV");
  } catch (const std::exception& error) {
    ReportStartupError(host, error.what());
    if (!arguments.empty()) LowerRunningFlagOf(handshake_store, open_backend);
    return static_cast<int>(ExitStatus::kCouldNotStart);
  }

  // Runs that a crash cut short: the operator log and standard error name them and the command.
  if (const std::string notice =
          journal::UnfinishedRunsNotice(journal::UnfinishedJournals(program_folder));
      !notice.empty()) {
    std::fprintf(stderr, "dualtask: %s\n", notice.c_str());
    AddLogLine(notice);
  }
  // A person's session is never refused for a pilot left in the folder; the operator is told, and
  // every run is marked in the dataset as a person's or not.
  if (report::DatasetHoldsSimulatedParticipants(program_folder)) {
    const std::string notice =
        "The program folder holds simulated participants' runs (dualtask-sim, see "
        "bids/participants.tsv): keep them in a folder of their own (dualtask-sim --home).";
    std::fprintf(stderr, "dualtask: %s\n", notice.c_str());
    AddLogLine(notice);
  }

  // The main thread runs every handler; the threads started later do not inherit a real-time
  // policy (the polling thread is given its own).
  ApplyMainThreadScheduling();
  std::fprintf(stderr, "dualtask: %s\n", MainThreadSchedulingNote().c_str());
  audio::UseSdlAudio();

  const PostToMain post_to_main = [](std::function<void()> call) {
    QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection);
  };
  serial::TermiosSerialPort serial_port(post_to_main);
  joystick::JoystickInput joystick(post_to_main);

  // The participant's monitor is chosen once: the participant's windows go there and the display
  // timing follows it. The stored placement is read from "QAV", as the instruction screen does.
  const char* requested_screen = std::getenv("DUALTASK_SCREEN");
  QtParticipantScreen participant;
  try {
    participant = ChooseQtParticipantScreen(requested_screen != nullptr ? requested_screen : "",
                                            params::Read(params::keys::kWindowLeft),
                                            params::Read(params::keys::kWindowTop));
  } catch (const std::exception& error) {
    participant.error = error.what();  // a stored placement of the wrong form
  }
  if (participant.screen == nullptr) {
    ReportStartupError(host, participant.error);
    return static_cast<int>(ExitStatus::kCouldNotStart);
  }
  host.SetParticipantScreen(participant.screen);
  std::fprintf(stderr, "dualtask: %s\n", ProgramWindowSystemNote().c_str());
  // Also on standard error: the operator log is emptied at run start.
  std::fprintf(stderr, "%s\n", participant.log_line.c_str());
  AddLogLine(participant.log_line);

  QtMainThreadDispatcher dispatcher;
  // What the X Present back end tells the participant's window, when that back end runs.
  display::PresentChannel presenting;
  std::unique_ptr<timing::TimerPlatform> timer_platform = display::MakeProgramTimerPlatform(
      host, dispatcher, FactsOf(*participant.screen), &presenting);

  ProgramWindows windows(host, session_events, arguments, places, *timer_platform, serial_port,
                         joystick, &presenting);
  // A step of a scripted start that failed while no run goes on (a store value of the wrong form
  // at the instruction screen's Ok or at a run's start) leaves nothing for the participant to do:
  // after its box the program ends and tells the script so. Boxes the session goes on from (the
  // response box's port, the error sound) never come here.
  const bool scripted_start = !arguments.empty();
  host.after_failed_step = [&] {
    if (scripted_start && !windows.RunInProgress() && !RealRunEnded()) {
      EndSessionThatCouldNotStart(host, true);
    }
  };
  // A study script's kill, Ctrl+C, a shutdown or a closed terminal ends the session on the main
  // thread, as the session's own end would.
  std::unique_ptr<QSocketNotifier> stop_notifier;
  if (StopSignals::Install()) {
    stop_notifier = std::make_unique<QSocketNotifier>(StopSignals::ReadFd(), QSocketNotifier::Read);
    QObject::connect(stop_notifier.get(), &QSocketNotifier::activated, [&windows] {
      if (const int signal_number = StopSignals::Take(); signal_number != 0) {
        StopSignals::SetSecondSignalStatus(
            static_cast<int>(windows.StopForSignal(StopSignals::Name(signal_number))));
      }
    });
  }
  // A lost X server ends the run as a stop signal would, with its files written (status 3).
  OnDisplayLost([&windows] {
    windows.StopForLostDisplay();
    std::fflush(nullptr);
    std::_Exit(static_cast<int>(ProgramExitStatus()));
  });
  int status = 0;
  try {
    StartProgram(arguments, windows);
    // A second signal ends the program at once; a script waiting on RUNNING/DUAL_TASK still sees
    // it fall, written through a store connection of the signal's own thread.
    if (scripted_start && StopSignals::ReadFd() >= 0) {
      StopSignals::SetSecondSignalAction([store = params::CurrentStoreName()] {
        const std::shared_ptr<params::StoreBackend> backend = store::OpenDefaultStoreBackend();
        params::WriteThrough(*backend, store, params::keys::kRunningDualTask, false);
        TellStandardError(
            "a second stop signal ended the program at once; RUNNING/DUAL_TASK is "
            "0, a run's journal is kept for dualtask-recover.");
      });
    }
    if (!SessionEndedBeforeRun()) QApplication::exec();
    status = static_cast<int>(ProgramExitStatus());
  } catch (const std::exception& error) {
    host.after_failed_step = nullptr;
    ReportStartupError(host, error.what());
    if (scripted_start && !RealRunEnded()) LowerRunningFlagOf(handshake_store, open_backend);
    status = static_cast<int>(ExitStatus::kCouldNotStart);
  }
  host.after_failed_step = nullptr;
  windows.Destroy();
  DestroyLogWindow();
  return status;
}

// The program entry: module start-up (the parameter store "QAV" and the operator log), then the
// windows in their order and the start mode chosen by the command line.

#include <SDL.h>

#include <QApplication>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/entry.h"
#include "app/qt/participant_screen_qt.h"
#include "app/qt/program_windows.h"
#include "app/qt/qt_host.h"
#include "experiment/session_state.h"
#include "params/parameter_store.h"
#include "platform/audio/sdl_audio.h"
#include "platform/display/program_timer_platform.h"
#include "platform/joystick/sdl_joystick_capture.h"
#include "platform/qt/main_thread_dispatcher.h"
#include "platform/serial/termios_serial_port.h"
#include "platform/store/default_store.h"
#include "platform/system/process_priority.h"
#include "platform/system/program_folder.h"
#include "recording/log.h"
#include "recording/qt/log_window.h"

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
      host_.ShowError(error.what());
    }
    return false;
  }

 private:
  dualtask::Host& host_;
};

// The session state lives as long as the process: its event list is allocated once.
dualtask::SessionState session_state;

void ReportStartupError(dualtask::Host& host, const std::string& text) {
  std::fprintf(stderr, "dualtask: %s\n", text.c_str());
  host.ShowError(text);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace dualtask;

  // SDL must not take over SIGINT and SIGTERM when its audio or joystick part starts.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  const std::vector<std::string> arguments(argv + 1, argv + argc);

  QtHost host;
  Application app(argc, argv, host);
  app.setApplicationName("Dual task");
  // The hidden log control window is the main window; other windows closing must not end the
  // program by themselves.
  QApplication::setQuitOnLastWindowClosed(false);
  SetLogHost(&host);

  try {
    params::SetStoreBackend(platform::OpenDefaultStoreBackend());
    params::OpenParameterStore("QAV");
  } catch (const std::exception& error) {
    ReportStartupError(host, error.what());
    return 1;
  }

  if (const std::string note = RaiseProcessPriority(); !note.empty()) {
    std::fprintf(stderr, "dualtask: %s\n", note.c_str());
    AddLogLine(note);
  }
  sound::UseSdlAudio();

  const PostToMain post_to_main = [](std::function<void()> call) {
    QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection);
  };
  serial::TermiosSerialPort serial_port(post_to_main);
  joystick::SdlJoystickCapture joystick(post_to_main);

  // The participant's monitor is chosen once: the participant's windows go there and the display
  // timing follows it. The stored placement is read from "QAV", as the instruction screen does.
  const char* requested_screen = std::getenv("DUALTASK_SCREEN");
  const QtParticipantScreen participant = ChooseQtParticipantScreen(
      requested_screen != nullptr ? requested_screen : "", params::Read(params::keys::kWindowLeft),
      params::Read(params::keys::kWindowTop));
  if (participant.screen == nullptr) {
    ReportStartupError(host, participant.error);
    return 1;
  }
  host.SetParticipantScreen(participant.screen);
  // Also on standard error: the operator log is emptied at run start.
  std::fprintf(stderr, "%s\n", participant.log_line.c_str());
  AddLogLine(participant.log_line);

  QtMainThreadDispatcher dispatcher;
  std::unique_ptr<timing::TimerPlatform> timer_platform =
      timing::MakeProgramTimerPlatform(host, dispatcher, FactsOf(*participant.screen));

  ProgramWindows windows(host, session_state, arguments, ProgramFolder(), *timer_platform,
                         serial_port, joystick);
  int status = 0;
  try {
    StartProgram(arguments, windows);
    status = QApplication::exec();
  } catch (const std::exception& error) {
    ReportStartupError(host, error.what());
    status = 1;
  }
  windows.Destroy();
  DestroyLogWindow();
  return status;
}

#include "app/qt/display_connection.h"

#include <xcb/xcb.h>

#include <QString>
#include <QtGlobal>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace dualtask {
namespace {

std::string_view Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Whether Qt will open an X display: its platform chosen as QT_QPA_PLATFORM says, else xcb unless
// a Wayland session is there for Qt to prefer.
bool QtUsesX() {
  const std::string_view platform = Environment("QT_QPA_PLATFORM");
  if (!platform.empty()) return platform.starts_with("xcb");
  return !(Environment("XDG_SESSION_TYPE") == "wayland" && !Environment("WAYLAND_DISPLAY").empty());
}

std::function<void()>& LostHandler() {
  static std::function<void()> handler;
  return handler;
}

QtMessageHandler previous_handler = nullptr;

void Messages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (previous_handler != nullptr) previous_handler(type, context, message);
  // Qt's xcb platform says this just before it calls exit(1).
  if (LostHandler() && message.startsWith("The X11 connection broke")) {
    std::function<void()> end = std::exchange(LostHandler(), nullptr);
    end();
  }
}

}  // namespace

std::string UnreachableDisplayProblem() {
  if (!QtUsesX()) return {};
  const std::string_view display = Environment("DISPLAY");
  if (display.empty()) {
    return "no display to show the windows on: DISPLAY is not set (start the program from the "
           "desktop, or set DISPLAY)";
  }
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const int error = xcb_connection_has_error(connection);
  xcb_disconnect(connection);
  if (error == 0) return {};
  return "cannot open the display \"" + std::string(display) +
         "\" (DISPLAY): no X server there takes this program's connection";
}

void OnDisplayLost(std::function<void()> end) {
  LostHandler() = std::move(end);
  if (previous_handler == nullptr) previous_handler = qInstallMessageHandler(Messages);
}

}  // namespace dualtask

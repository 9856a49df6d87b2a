/*
 * Watches Qt's messages for a broken X connection and runs the registered ending there, after the
 * earlier handler has had the message.
 */
#include "app/qt/display_connection.h"

#include <QString>
#include <QtGlobal>
#include <utility>

namespace dualtask {
namespace {

std::function<void()>& LostHandler() {
  static std::function<void()> handler;
  return handler;
}

QtMessageHandler previous_handler = nullptr;

void Messages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (previous_handler != nullptr) previous_handler(type, context, message);
  // Qt's xcb platform says this just before it calls exit(1).
  if (LostHandler() && message.startsWith("The X11 connection broke")) {
    // Emptied before the call, so a message logged while the ending runs cannot start it again.
    std::function<void()> end = std::exchange(LostHandler(), nullptr);
    end();
  }
}

}  // namespace

void OnDisplayLost(std::function<void()> end) {
  LostHandler() = std::move(end);
  // Installed once: a second installation would save Messages as its own predecessor and recurse
  // without end.
  if (previous_handler == nullptr) previous_handler = qInstallMessageHandler(Messages);
}

}  // namespace dualtask

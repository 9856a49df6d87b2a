#include "recording/qt/log_window.h"

#include <QPointer>
#include <QString>
#include <QVBoxLayout>

#include "core/log.h"

namespace dualtask {
namespace {

QPointer<TfrmLog>& Window() {
  static QPointer<TfrmLog> window;
  return window;
}

}  // namespace

TfrmLog::TfrmLog(QWidget* parent) : QWidget(parent, Qt::Window), txtLog(new QPlainTextEdit(this)) {
  setObjectName("frmLog");
  setWindowTitle("Log");
  resize(754, 213);
  txtLog->setObjectName("txtLog");
  txtLog->setReadOnly(true);
  txtLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Not a tab stop, but the operator may still click into it to select and copy.
  txtLog->setFocusPolicy(Qt::ClickFocus);
  // A long line (a timing summary, a path) is read whole without scrolling sideways.
  txtLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(txtLog);
}

TfrmLog* LogWindow() {
  return Window().data();
}

void ShowLogWindow() {
  if (Window().isNull()) Window() = new TfrmLog();
  UpdateLogWindow();
  Window()->show();
  Window()->raise();
}

void UpdateLogWindow() {
  if (Window().isNull()) return;
  // The log is single-byte text; Latin-1 keeps every byte visible whatever it is.
  const std::string text = LogText();
  Window()->txtLog->setPlainText(
      QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
}

void DestroyLogWindow() {
  delete Window().data();
}

}  // namespace dualtask

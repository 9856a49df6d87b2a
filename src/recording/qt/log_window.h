#pragma once

#include <QPlainTextEdit>
#include <QWidget>

namespace dualtask {

// The log window: a read-only snapshot of the operator log. It changes only through
// ShowLogWindow and UpdateLogWindow, never by itself when lines are added, so a run writing to
// the log is never slowed down by a window repainting.
class TfrmLog final : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmLog(QWidget* parent = nullptr);

  QPlainTextEdit* txtLog;
};

// The log window, or nullptr before the first "Show log".
TfrmLog* LogWindow();
// Creates the log window when there is none, fills it with the log and shows it.
void ShowLogWindow();
// Puts the current log into the log window, when there is one.
void UpdateLogWindow();
// Destroys the log window; call before the application object goes (tests call it between
// cases). The next ShowLogWindow makes a new one.
void DestroyLogWindow();

}  // namespace dualtask

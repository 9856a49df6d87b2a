#include "recording/qt/log_control.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>
#include <cstdio>

#include "core/log.h"
#include "recording/log_file.h"
#include "recording/qt/log_window.h"

namespace dualtask {

TForm4::TForm4(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint),
      btnShowLog(new QPushButton("Show log", this)),
      btnSaveLog(new QPushButton("Save log", this)),
      btnUpdateLog(new QPushButton("Update log", this)),
      btnClearLog(new QPushButton("Clear log", this)),
      btnExit(new QPushButton("Exit", this)),
      quit([] { QCoreApplication::exit(0); }) {
  setObjectName("Form4");
  setWindowTitle("Log control");
  btnShowLog->setObjectName("Button3");
  btnSaveLog->setObjectName("Button4");
  btnUpdateLog->setObjectName("Button5");
  btnClearLog->setObjectName("Button6");
  btnExit->setObjectName("Button2");

  auto* layout = new QVBoxLayout(this);
  for (QPushButton* button : {btnShowLog, btnSaveLog, btnUpdateLog, btnClearLog, btnExit}) {
    button->setMinimumWidth(160);
    layout->addWidget(button);
  }
  // A single, fixed border: the window is not resizable.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(btnShowLog, &QPushButton::clicked, this, [] { ShowLogWindow(); });
  connect(btnSaveLog, &QPushButton::clicked, this, [] { SaveCurrentLogAndTell(); });
  connect(btnUpdateLog, &QPushButton::clicked, this, [] { UpdateLogWindow(); });
  connect(btnClearLog, &QPushButton::clicked, this, [] { ClearLog(); });
  connect(btnExit, &QPushButton::clicked, this, [this] { close(); });
}

void TForm4::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

void TForm4::closeEvent(QCloseEvent* event) {
  // "Exit" keeps the run's log: one never saved is saved under its usual name first. When that
  // fails the program stays open once, for the operator to make room; a second "Exit" ends it with
  // the log on standard error, the last place it can go.
  if (!SaveUnsavedLogAtExit()) {
    if (!save_failed_at_exit_) {
      save_failed_at_exit_ = true;
      event->ignore();
      return;
    }
    std::fprintf(stderr, "dualtask: the log could not be saved; here it is:\n%s",
                 LogText().c_str());
  }
  event->accept();
  if (quit) quit();
}

}  // namespace dualtask

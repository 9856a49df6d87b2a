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
      Button3(new QPushButton("Show log", this)),
      Button4(new QPushButton("Save log", this)),
      Button5(new QPushButton("Update log", this)),
      Button6(new QPushButton("Clear log", this)),
      Button2(new QPushButton("Exit", this)),
      quit([] { QCoreApplication::exit(0); }) {
  setObjectName("Form4");
  setWindowTitle("Log control");
  Button3->setObjectName("Button3");
  Button4->setObjectName("Button4");
  Button5->setObjectName("Button5");
  Button6->setObjectName("Button6");
  Button2->setObjectName("Button2");

  auto* layout = new QVBoxLayout(this);
  for (QPushButton* button : {Button3, Button4, Button5, Button6, Button2}) {
    button->setMinimumWidth(160);
    layout->addWidget(button);
  }
  // A single, fixed border: the window is not resizable.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(Button3, &QPushButton::clicked, this, [] { ShowLogWindow(); });
  connect(Button4, &QPushButton::clicked, this, [] { SaveCurrentLogAndTell(); });
  connect(Button5, &QPushButton::clicked, this, [] { UpdateLogWindow(); });
  connect(Button6, &QPushButton::clicked, this, [] { ClearLog(); });
  connect(Button2, &QPushButton::clicked, this, [this] { close(); });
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

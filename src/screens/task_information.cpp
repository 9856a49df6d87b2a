#include "screens/task_information.h"

#include <QEventLoop>
#include <QTimer>

#include "screens/screen_fonts.h"

namespace dualtask::screens {

TForm7::TForm7(ScreenSize screen, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint),
      label1_(new QLabel(this)),
      button1_(new QPushButton(QStringLiteral("Ok"), this)) {
  setObjectName(QStringLiteral("Form7"));
  setWindowTitle(QStringLiteral("Task information"));
  setModal(true);
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  black.setColor(QPalette::WindowText, Qt::white);
  setPalette(black);
  setAutoFillBackground(true);

  for (std::size_t i = 0; i < digits_.size(); ++i) {
    QLabel* digit = new QLabel(QStringLiteral("0"), this);
    digit->setObjectName(QStringLiteral("lblDigit%1").arg(i + 1));
    digit->setFont(ArialPixels(87));
    digit->setAlignment(Qt::AlignCenter);
    digit->resize(48, 97);
    digits_[i] = digit;
  }

  label1_->setObjectName(QStringLiteral("Label1"));
  label1_->setFont(ArialPixels(16));
  label1_->setWordWrap(true);
  label1_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label1_->setAutoFillBackground(true);
  label1_->resize(601, 180);

  button1_->setObjectName(QStringLiteral("Button1"));
  button1_->setFont(ArialPixels(16));
  button1_->resize(75, 25);
  button1_->setDefault(true);
  // The button keeps the system's colours on the black screen.
  button1_->setPalette(QPalette());
  connect(button1_, &QPushButton::clicked, this, &TForm7::OkClick);

  FormCreate(screen);
}

void TForm7::FormCreate(ScreenSize screen) {
  setGeometry(0, 0, screen.width, screen.height);
  const int w = screen.width;
  const int h = screen.height;
  label1_->move((w - label1_->width()) / 2, (h - label1_->height()) / 2);
  button1_->move(label1_->x() + (label1_->width() - button1_->width()) / 2,
                 label1_->y() + label1_->height() + 10);
  for (QLabel* digit : digits_) digit->move(digit->x(), label1_->y() - digit->height() - 10);
  digits_[1]->move(w / 2 - digits_[1]->width() - 1, digits_[1]->y());
  digits_[0]->move(digits_[1]->x() - digits_[0]->width() - 2, digits_[0]->y());
  digits_[2]->move(w / 2 + 1, digits_[2]->y());
  digits_[3]->move(digits_[2]->x() + digits_[2]->width() + 2, digits_[3]->y());
}

void TForm7::ShowInstructionText(const std::string& text) {
  label1_->setText(QString::fromStdString(text));
  // The exercise text wraps to more lines than the panel's design height holds; a cut-off text
  // would hide its last line ("Klik op de Ok-knop ..."), so the panel grows downwards to fit and
  // the button moves with it. Its top, its width and the digits above it stay where they are.
  const int needed = label1_->heightForWidth(label1_->width());
  if (needed > label1_->height()) {
    label1_->resize(label1_->width(), needed);
    button1_->move(button1_->x(), label1_->y() + label1_->height() + 10);
  }
  label1_->show();
  button1_->show();
}

void TForm7::ShowMemorySet(const std::array<int32_t, 4>& digits) {
  for (std::size_t i = 0; i < digits_.size(); ++i) {
    digits_[i]->setNum(static_cast<int>(digits[i]));
    digits_[i]->show();
  }
}

int TForm7::ShowModal() {
  setWindowState(windowState() | Qt::WindowFullScreen);
  return exec();
}

void TForm7::OkClick() {
  if (closing_) return;
  closing_ = true;
  setResult(QDialog::Accepted);
  for (QLabel* digit : digits_) digit->hide();
  label1_->hide();
  button1_->hide();
  // The wait runs an event loop so the emptied screen is really painted before it goes away.
  QEventLoop wait;
  QTimer::singleShot(close_delay_, &wait, &QEventLoop::quit);
  wait.exec(QEventLoop::ExcludeUserInputEvents);
  done(QDialog::Accepted);
}

}  // namespace dualtask::screens

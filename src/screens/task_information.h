#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "core/host.h"

namespace dualtask::screens {

// The screen before each run: the four digits to remember above a Dutch instruction text, with an
// "Ok" button. Full screen and borderless; shown modally by the experiment window, which creates it
// afresh for every use.
class TForm7 : public QDialog {
  Q_OBJECT

 public:
  // `screen` is the primary screen's size; the layout is computed from it once, at creation.
  explicit TForm7(ScreenSize screen, QWidget* parent = nullptr);

  void ShowInstructionText(const std::string& text);
  void ShowMemorySet(const std::array<int32_t, 4>& digits);

  // Shows the screen and returns after the participant confirmed it (QDialog::Accepted).
  int ShowModal();

  // How long the emptied screen stays up after "Ok" (1000 ms); tests shorten it.
  void SetCloseDelay(std::chrono::milliseconds delay) { close_delay_ = delay; }

  QLabel* Digit(int index) const { return digits_.at(static_cast<std::size_t>(index)); }
  QLabel* TextLabel() const { return label1_; }
  QPushButton* OkButton() const { return button1_; }

 public slots:
  // Nothing but "Ok" ends the screen: not Escape, not the window system.
  void reject() override {}

 private:
  void FormCreate(ScreenSize screen);
  void OkClick();

  std::array<QLabel*, 4> digits_{};
  QLabel* label1_;
  QPushButton* button1_;
  std::chrono::milliseconds close_delay_{1000};
  bool closing_ = false;
};

}  // namespace dualtask::screens

#pragma once

#include <QPushButton>
#include <QWidget>
#include <functional>

namespace dualtask {

// "Log control": the application's main window. It stays hidden until the end of the real run
// of an operator start; then the operator shows, saves, refreshes or clears the log, and ends the
// program with "Exit" or by closing the window.
class TForm4 final : public QWidget {
  Q_OBJECT

 public:
  explicit TForm4(QWidget* parent = nullptr);

  QPushButton* btnShowLog;    // "Show log"
  QPushButton* btnSaveLog;    // "Save log"
  QPushButton* btnUpdateLog;  // "Update log"
  QPushButton* btnClearLog;   // "Clear log"
  QPushButton* btnExit;       // "Exit"

  // Ends the program; QCoreApplication::quit unless a test replaces it.
  std::function<void()> quit;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  bool save_failed_at_exit_ = false;
};

}  // namespace dualtask

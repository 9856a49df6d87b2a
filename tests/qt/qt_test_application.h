#pragma once

#include <QApplication>

namespace dualtask::test {

// The widget tests run under gtest_main, which makes no QApplication; every test file that needs
// one calls this. The application lives to the end of the process.
inline void EnsureQtApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "test_qt";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

}  // namespace dualtask::test

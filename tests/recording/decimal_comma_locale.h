#pragma once

#include <clocale>
#include <locale>
#include <string>

namespace dualtask::test {

// Makes a locale with a decimal comma the process's global C and C++ locale for the lifetime of
// the object, as a Qt program does with the user's locale at start-up. `active()` is false when
// the machine has no such locale installed.
class DecimalCommaLocale {
 public:
  DecimalCommaLocale() {
    saved_c_ = std::setlocale(LC_ALL, nullptr);
    for (const char* name :
         {"nl_NL.UTF-8", "nl_NL.utf8", "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
      try {
        std::locale locale(name);
        saved_cpp_ = std::locale::global(locale);
        std::setlocale(LC_ALL, name);
        active_ = true;
        name_ = name;
        return;
      } catch (const std::runtime_error&) {
      }
    }
  }
  ~DecimalCommaLocale() {
    if (active_) std::locale::global(saved_cpp_);
    std::setlocale(LC_ALL, saved_c_.c_str());
  }
  DecimalCommaLocale(const DecimalCommaLocale&) = delete;
  DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

  bool active() const { return active_; }
  const std::string& name() const { return name_; }

 private:
  std::string saved_c_;
  std::locale saved_cpp_;
  bool active_ = false;
  std::string name_;
};

}  // namespace dualtask::test

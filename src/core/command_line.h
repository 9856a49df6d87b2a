#pragma once

// What every executable of the system does with its command line: long options as "--name VALUE"
// or "--name=VALUE", "-h" and "--help" print the usage on standard output, "--version" the build,
// "--" ends the options, and a line that cannot be used ends the program with one line on standard
// error that names the culprit and status 2. One parser, so the tools cannot drift apart again.

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dualtask::cli {

inline constexpr int kUsageStatus = 2;

struct ToolText {
  std::string_view name;   // as typed: "dualtask-report"
  std::string_view usage;  // the whole --help text, ending in a newline
};

// Answers -h, --help and --version when one of them is among the arguments before a "--": prints
// what they ask for and returns the status to end with. Nothing when none is there. Whichever
// comes first wins.
std::optional<int> AnswerHelpOrVersion(const ToolText& tool, const std::vector<std::string>& args,
                                       std::FILE* out = stdout);

// Writes "NAME: MESSAGE (NAME --help shows the usage)" as one line on `err`; returns 2.
int UsageError(std::string_view name, std::string_view message, std::FILE* err = stderr);

// The value of a numeric option: the whole text a finite number from `low` to `high`. Otherwise
// nothing, with `problem` set to a text that names the option and the value.
std::optional<double> NumberOption(std::string_view option, std::string_view text, double low,
                                   double high, std::string& problem);
// The same for a whole number (no fraction, no exponent, no sign but a leading minus).
std::optional<long long> IntegerOption(std::string_view option, std::string_view text,
                                       long long low, long long high, std::string& problem);

class OptionParser {
 public:
  // Takes an option's value; returns "" when it was taken, else the problem (naming the option).
  using Take = std::function<std::string(const std::string& value)>;

  explicit OptionParser(ToolText tool) : tool_(tool) {}

  // An option without a value.
  OptionParser& Flag(std::string name, bool& target);
  OptionParser& Flag(std::string name, std::function<void()> on);
  // An option with a value; `what` says what is missing when it has none ("a PNG file name").
  OptionParser& Value(std::string name, std::string what, Take take);
  // A value that must not be empty.
  OptionParser& Text(std::string name, std::string what, std::string& target);
  OptionParser& Number(std::string name, double& target, double low, double high);
  OptionParser& Integer(std::string name, long long& target, long long low, long long high);
  OptionParser& Integer(std::string name, int& target, int low, int high);
  // An argument such as "-1" is an operand, not an unknown option (a value to store).
  OptionParser& NegativeNumbersAreOperands();

  struct Outcome {
    // Set: end the program at once with it (the usage, the version or the error line is written).
    std::optional<int> exit_status;
    std::vector<std::string> operands;
    std::string error;  // why the line was refused, without the tool's name
  };
  // An unknown option or a missing value is found before any option is taken; the values are
  // then taken in their order on the line, and the first one refused ends the parse. Without `out`
  // -h, --help and --version are left to the caller (as unknown options); without `err` the error
  // line is not written, only returned.
  Outcome Parse(const std::vector<std::string>& args, std::FILE* out = stdout,
                std::FILE* err = stderr) const;

  std::string_view name() const { return tool_.name; }

 private:
  struct Option {
    std::string name;
    bool has_value = false;
    std::string what;
    Take take;
  };
  const Option* Find(std::string_view name) const;

  ToolText tool_;
  std::vector<Option> options_;
  bool negative_numbers_are_operands_ = false;
};

}  // namespace dualtask::cli

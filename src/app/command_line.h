#pragma once

// What every executable of the system does with its command line's common parts: --help prints the
// usage on standard output, --version the project's version, and a line that cannot be used ends
// the program with one line on standard error that names the culprit and status 2. One place, so
// the tools cannot drift apart again.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dualtask::cli {

inline constexpr int kUsageStatus = 2;

// The project's version, as the build's project() gives it.
std::string_view ProgramVersion();

struct ToolText {
  std::string_view name;   // as typed: "dualtask-report"
  std::string_view usage;  // the whole --help text, ending in a newline
  // Whether "-h" means --help as well. The experiment program takes any other argument as the
  // start of a scripted session, so only its "--" forms are options.
  bool short_help = true;
};

// Answers --help and --version (also "-h" when the tool has it) when one of them is among the
// arguments before a "--": prints what they ask for and returns the status to end with, 0. Nothing
// when neither is there. A --version before --help wins, as does whichever comes first.
std::optional<int> AnswerHelpOrVersion(const ToolText& tool, const std::vector<std::string>& args,
                                       std::FILE* out = stdout);

// Writes "NAME: MESSAGE (NAME --help shows the usage)" as one line on `err`; returns 2.
int UsageError(std::string_view name, std::string_view message, std::FILE* err = stderr);

// The value of a numeric option: the whole text a finite number from `low` to `high`. Otherwise
// nothing, with `problem` set to a text that names the option and the value.
std::optional<double> NumberOption(std::string_view option, std::string_view text, double low,
                                   double high, std::string& problem);

}  // namespace dualtask::cli

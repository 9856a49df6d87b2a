/*
 * Turns the command-line parts that tools share into printed text, statuses and parsed numbers.
 * Nothing here ends the process, so the caller must act on what it gets back: a status means stop,
 * while an empty result from the help check means carry on. NumberOption prints nothing; its
 * problem text can go to UsageError as the message.
 */
#include "app/command_line.h"

#include <charconv>
#include <cmath>

#ifndef DUALTASK_VERSION
#define DUALTASK_VERSION "unknown"
#endif

namespace dualtask::cli {

std::string_view ProgramVersion() {
  return DUALTASK_VERSION;
}

std::optional<int> AnswerHelpOrVersion(const ToolText& tool, const std::vector<std::string>& args,
                                       std::FILE* out) {
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || (tool.short_help && arg == "-h")) {
      std::fwrite(tool.usage.data(), 1, tool.usage.size(), out);
      // Output may still sit in the buffer, so a full disk can show up only at this flush; the
      // status is then 1.
      return std::fflush(out) == 0 ? 0 : 1;
    }
    if (arg == "--version") {
      std::fprintf(out, "%.*s %.*s\n", static_cast<int>(tool.name.size()), tool.name.data(),
                   static_cast<int>(ProgramVersion().size()), ProgramVersion().data());
      return std::fflush(out) == 0 ? 0 : 1;
    }
  }
  return std::nullopt;
}

int UsageError(std::string_view name, std::string_view message, std::FILE* err) {
  // A message that came with line breaks of its own still makes one line.
  std::string line(message);
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::fprintf(err, "%.*s: %s (%.*s --help shows the usage)\n", static_cast<int>(name.size()),
               name.data(), line.c_str(), static_cast<int>(name.size()), name.data());
  std::fflush(err);
  return kUsageStatus;
}

std::optional<double> NumberOption(std::string_view option, std::string_view text, double low,
                                   double high, std::string& problem) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Parsing stops at the first unusable character, so "5x" leaves ptr short of end. "nan" does
  // parse, and without the finite check it would pass both range comparisons below.
  if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value)) {
    problem = std::string(option) + ": \"" + std::string(text) + "\" is not a number";
    return std::nullopt;
  }
  if (value < low || value > high) {
    char range[96];
    std::snprintf(range, sizeof range, " is outside %g to %g", low, high);
    problem = std::string(option) + ": " + std::string(text) + range;
    return std::nullopt;
  }
  return value;
}

}  // namespace dualtask::cli

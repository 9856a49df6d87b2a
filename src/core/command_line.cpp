/*
 * Turns an argument list into option values and operands in two passes: Parse first matches the
 * arguments against the registered options and queues the hits, then runs their takes in line
 * order. Text, Number and Integer register through Value with a Take that returns an empty string
 * on success or the problem text. The Takes hold their targets by reference, so a target must
 * still exist when Parse runs.
 */
#include "core/command_line.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "core/build_version.h"

namespace dualtask::cli {
namespace {

bool IsHelp(std::string_view arg) {
  return arg == "--help" || arg == "-h";
}

// Only the character after the minus decides: "-5", "-.5" and also "-1abc" pass, a lone "-" or
// "-x" does not. The cast matters because isdigit is undefined for a negative char.
bool LooksNegativeNumber(std::string_view arg) {
  return arg.size() > 1 && arg[0] == '-' &&
         (std::isdigit(static_cast<unsigned char>(arg[1])) || arg[1] == '.');
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

}  // namespace

std::optional<int> AnswerHelpOrVersion(const ToolText& tool, const std::vector<std::string>& args,
                                       std::FILE* out) {
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (IsHelp(arg)) {
      std::fwrite(tool.usage.data(), 1, tool.usage.size(), out);
      // The output is buffered, so a failed write may show only at the flush; the status is then
      // 1.
      return std::fflush(out) == 0 ? 0 : 1;
    }
    if (arg == "--version") {
      // A string_view need not end in a null, so its length goes along as the precision.
      std::fprintf(out, "%.*s %s\n", static_cast<int>(tool.name.size()), tool.name.data(),
                   ProgramBuild().c_str());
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
  // from_chars skips no blanks and stops at the first character it cannot use, so the test against
  // the end refuses "5ms". It does accept "inf" and "nan", which isfinite turns away; "1e999"
  // fails through the error code.
  if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value)) {
    problem = std::string(option) + ": " + Quoted(text) + " is not a number";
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

std::optional<long long> IntegerOption(std::string_view option, std::string_view text,
                                       long long low, long long high, std::string& problem) {
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // A whole number too big for long long passes this test, so that it is reported below as out of
  // range.
  if (text.empty() || ptr != end || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
    problem = std::string(option) + ": " + Quoted(text) + " is not a whole number";
    return std::nullopt;
  }
  // The error code must be looked at as well: on overflow from_chars leaves the value at 0, which
  // may lie within the limits.
  if (ec == std::errc::result_out_of_range || value < low || value > high) {
    problem = std::string(option) + ": " + std::string(text) + " is outside " +
              std::to_string(low) + " to " + std::to_string(high);
    return std::nullopt;
  }
  return value;
}

OptionParser& OptionParser::Flag(std::string name, bool& target) {
  return Flag(std::move(name), [&target] { target = true; });
}

OptionParser& OptionParser::Flag(std::string name, std::function<void()> on) {
  // The action is wrapped as a Take that ignores its text and reports no problem.
  options_.push_back({std::move(name), false, "", [on = std::move(on)](const std::string&) {
                        on();
                        return std::string();
                      }});
  return *this;
}

OptionParser& OptionParser::Value(std::string name, std::string what, Take take) {
  options_.push_back({std::move(name), true, std::move(what), std::move(take)});
  return *this;
}

OptionParser& OptionParser::Text(std::string name, std::string what, std::string& target) {
  // Copied before the name is moved away, since the Take needs it for its message.
  const std::string option = name;
  const std::string needs = what;
  return Value(std::move(name), std::move(what),
               [&target, option, needs](const std::string& value) -> std::string {
                 if (value.empty()) return option + " needs " + needs + ", not an empty text";
                 target = value;
                 return "";
               });
}

OptionParser& OptionParser::Number(std::string name, double& target, double low, double high) {
  const std::string option = name;
  return Value(std::move(name), "a number", [&target, option, low, high](const std::string& v) {
    std::string problem;
    // The target is written only on success, so a refused value leaves what it held before.
    if (const auto value = NumberOption(option, v, low, high, problem)) target = *value;
    return problem;
  });
}

OptionParser& OptionParser::Integer(std::string name, long long& target, long long low,
                                    long long high) {
  const std::string option = name;
  return Value(std::move(name), "a whole number",
               [&target, option, low, high](const std::string& v) {
                 std::string problem;
                 if (const auto value = IntegerOption(option, v, low, high, problem)) {
                   target = *value;
                 }
                 return problem;
               });
}

OptionParser& OptionParser::Integer(std::string name, int& target, int low, int high) {
  const std::string option = name;
  return Value(std::move(name), "a whole number",
               [&target, option, low, high](const std::string& v) {
                 std::string problem;
                 if (const auto value = IntegerOption(option, v, low, high, problem)) {
                   // The limits are ints, so a value that passed them fits: 3000000000 is refused
                   // before the cast.
                   target = static_cast<int>(*value);
                 }
                 return problem;
               });
}

OptionParser& OptionParser::NegativeNumbersAreOperands() {
  negative_numbers_are_operands_ = true;
  return *this;
}

// Names are compared whole, dashes included; of two options with the same name the first
// registered is found.
const OptionParser::Option* OptionParser::Find(std::string_view name) const {
  for (const Option& option : options_) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

OptionParser::Outcome OptionParser::Parse(const std::vector<std::string>& args, std::FILE* out,
                                          std::FILE* err) const {
  Outcome outcome;
  if (out != nullptr) {
    if (const auto status = AnswerHelpOrVersion(tool_, args, out)) {
      outcome.exit_status = status;
      return outcome;
    }
  }
  struct Given {
    const Option* option;
    std::string value;
  };
  std::vector<Given> given;
  // Drops the operands gathered so far, but targets already set by earlier takes keep their new
  // values.
  const auto refuse = [&](const std::string& message) {
    outcome.exit_status = err != nullptr ? UsageError(tool_.name, message, err) : kUsageStatus;
    outcome.error = message;
    outcome.operands.clear();
    return outcome;
  };
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An empty argument and a lone "-" are operands too, and operands may stand between options.
    if (options_done || arg.size() < 2 || arg[0] != '-' ||
        (negative_numbers_are_operands_ && LooksNegativeNumber(arg))) {
      outcome.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    // Only long options split, at the first "=": "--rate=60" gives "--rate" and "60". Otherwise
    // npos makes substr return the whole argument.
    const std::size_t equals = arg.starts_with("--") ? arg.find('=') : std::string::npos;
    const std::string name = arg.substr(0, equals);
    const Option* option = Find(name);
    if (option == nullptr) return refuse("unknown option " + Quoted(arg));
    if (!option->has_value) {
      if (equals != std::string::npos) return refuse(name + " takes no value");
      given.push_back({option, ""});
    } else if (equals != std::string::npos) {
      given.push_back({option, arg.substr(equals + 1)});
    } else if (i + 1 < args.size()) {
      // The next argument is taken whatever it looks like, so "--offset -5" yields "-5", and the
      // loop then skips it.
      given.push_back({option, args[++i]});
    } else {
      return refuse(name + " needs " + option->what);
    }
  }
  // An option given twice is taken twice, so for a plain target the last value stands.
  for (const Given& g : given) {
    if (const std::string problem = g.option->take(g.value); !problem.empty()) {
      return refuse(problem);
    }
  }
  return outcome;
}

}  // namespace dualtask::cli

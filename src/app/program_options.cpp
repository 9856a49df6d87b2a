#include "app/program_options.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace dualtask {
namespace {

constexpr std::string_view kUsage = R"(Usage:
  dualtask                      operator start: the operator dialog comes up
  dualtask SCORES [RUN [STORE]] scripted start: straight to the participant's instruction
  dualtask -h | --help | --version

SCORES  a first letter t or T shows the score bar and adds DL to the result file names
RUN     the run number (decimal, or hexadecimal after $, x or 0x); above 0 it adds T<RUN>
STORE   the parameter store to use (default QAV; it may hold backslashes, as in Lab\Study1)

A scripted start writes RESULTS/DUAL_TASK_SCORE = 0 and RUNNING/DUAL_TASK = 1 into the store,
plays the session, writes the scores and sets RUNNING/DUAL_TASK to 0 when it ends. The run's
report (PNG and PDF in the participant's Logs folder) is drawn after that: a script that wants it
must wait for the program's end. An error box of a scripted start closes by itself after
DUALTASK_BOX_TIMEOUT seconds (default 60).

Exit status: 0 the run and its files were written; 2 the session could not start; 3 the run
ended but a file or the scores could not be written; 4 another program runs with the same store
or program folder.

Environment: DUALTASK_HOME (program folder), DUALTASK_REGISTRY (the store's database),
DUALTASK_DISPLAY (auto, present, drm, wayland, clock[:HZ[:LINES]]), DUALTASK_SCREEN (the
participant's monitor), DUALTASK_PLATFORM (auto, xcb, wayland: the window system).
)";

}  // namespace

cli::OptionParser::Outcome ParseProgramOptions(const std::vector<std::string>& arguments,
                                               std::FILE* out, std::FILE* err) {
  cli::OptionParser parser({"dualtask", kUsage});
  // A negative RUN is the start's to judge; only the SCORES place never takes a "-".
  parser.NegativeNumbersAreOperands();
  cli::OptionParser::Outcome outcome = parser.Parse(arguments, out, err);
  // Nor does a "--": what followed it could only be a SCORES that begins with "-".
  for (std::size_t i = 0; !outcome.exit_status && i < arguments.size(); ++i) {
    if ((i == 0 && arguments[i].starts_with("-")) || arguments[i] == "--") {
      outcome.exit_status =
          cli::UsageError(parser.name(), "unknown option \"" + arguments[i] + "\"", err);
      outcome.operands.clear();
    }
  }
  return outcome;
}

int UnattendedBoxSeconds() {
  constexpr int kDefault = 60;
  const char* text = std::getenv("DUALTASK_BOX_TIMEOUT");
  if (text == nullptr || *text == '\0') return kDefault;
  const std::string_view view(text);
  int value = 0;
  const auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), value);
  if (ec != std::errc() || end != view.data() + view.size() || value < 1 || value > 86400) {
    return kDefault;
  }
  return value;
}

}  // namespace dualtask

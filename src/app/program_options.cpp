/*
 * Decides from the command line whether the program ends at once or goes on with a session's
 * arguments, and how long an unattended error box waits. The shared parser runs first with the
 * usage text; a second pass over the raw arguments then refuses forms that the parser lets
 * through. A caller reads exit_status before operands, since a set status means that no session
 * follows.
 */
#include "app/program_options.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace dualtask {
namespace {

// The raw string opens right after its bracket, so the text has no blank first line, and
// backslashes print as typed: the last example shows two, which a shell passes on as one. The 60
// seconds repeats kDefault in UnattendedBoxSeconds by hand, so the two change together.
constexpr std::string_view kUsage = R"(Usage: dualtask
       dualtask SCORES [RUN [STORE]]
       dualtask -h | --help | --version
Runs the dual-task experiment: a tracking task with a memory search task on one
full-screen window. Without arguments the operator dialog comes up (an operator
start); with SCORES the session goes straight to the participant's instruction
(a scripted start, for study scripts).

A scripted start writes RESULTS/DUAL_TASK_SCORE = 0 and RUNNING/DUAL_TASK = 1
into the store, plays the session, writes the scores and sets RUNNING/DUAL_TASK
to 0 when it ends. An argument that begins with "-" is an option, never SCORES.

Arguments:
  SCORES  a first letter t or T shows the score bar and adds DL to the result
          file names
  RUN     the run number (decimal, or hexadecimal after $, x or 0x); above 0 it
          adds T<RUN> to the result file names
  STORE   the parameter store to use (default QAV; it may hold backslashes, as
          in Lab\Study1)

The run's report (PNG and PDF in the participant's Logs folder) is drawn after
RUNNING/DUAL_TASK falls: a script that wants it must wait for the program's end.

Options:
  -h, --help  this text
  --version   the version, its package revision and the commit of the build

Exit status:
  0  the run ended and its files, its log and its scores were written
  2  the session could not start (no reachable display, a bad value, a file
     that cannot be written, a stop signal before the real run, wrong usage)
  3  the run ended, but a file or the scores could not be written, or a stop
     signal or the loss of the display cut it short (its files are written)
  4  another program runs with the same store or program folder

Environment:
  DUALTASK_HOME         the program folder (results, logs, pictures, sound)
  DUALTASK_REGISTRY     the parameter store's database file
  DUALTASK_DISPLAY      the display back end: auto, present, drm, wayland or
                        clock[:HZ[:LINES]]
  DUALTASK_SCREEN       the participant's monitor, by name or number
  DUALTASK_PLATFORM     the window system: auto, xcb or wayland
  DUALTASK_BOX_TIMEOUT  seconds an error box of a scripted start waits (60)
  DISPLAY               the X display the windows go to

Files:
  ${XDG_CONFIG_HOME:-~/.config}/dualtask/registry.sqlite
          the parameter store, unless DUALTASK_REGISTRY names another
  ${XDG_DATA_HOME:-~/.local/share}/dualtask/
          an installed program's program folder, unless DUALTASK_HOME is set:
          results in <user>/, the event file in <user>/Events/, the log, the
          report and the memory check in <user>/Logs/, the dataset in bids/
  /usr/share/dualtask/
          the instruction pictures and the error sound, where the program
          folder has none of its own

Examples:
  dualtask                 # the operator start
  dualtask t 3 Lab\\Study1  # scores shown, run 3, the store Lab\Study1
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
    // The raw arguments are searched, not the operands, so the index is the place as typed. With
    // "t" and "-3" the -3 stands at index 1 and passes as a run number; a lone "-3" stands at
    // index 0 and is refused.
    if ((i == 0 && arguments[i].starts_with("-")) || arguments[i] == "--") {
      outcome.exit_status =
          cli::UsageError(parser.name(), "unknown option \"" + arguments[i] + "\"", err);
      // A refused line hands on no operands, and the status just set also ends the loop, so at
      // most one such error is written here.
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
  // from_chars reports text without digits and numbers too large for an int; the end pointer
  // catches a tail, as in "90s", which would otherwise read as 90; the range drops 0 and 86401. A
  // leading space or plus sign fails too, as from_chars takes neither.
  if (ec != std::errc() || end != view.data() + view.size() || value < 1 || value > 86400) {
    return kDefault;
  }
  return value;
}

}  // namespace dualtask

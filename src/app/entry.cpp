#include "app/entry.h"

#include <cctype>

#include "app/integer_text.h"
#include "app/program_end.h"
#include "params/parameter_store.h"

namespace dualtask {

StartMode ParseStartMode(const std::vector<std::string>& arguments) {
  StartMode mode;
  if (arguments.empty()) return mode;
  mode.scripted = true;
  const std::string& first = arguments[0];
  mode.show_scores = !first.empty() && std::tolower(static_cast<unsigned char>(first[0])) == 't';
  if (arguments.size() >= 2) {
    mode.has_run_number = true;
    mode.run_number = StrToInt(arguments[1]);
  }
  if (arguments.size() >= 3) {
    mode.has_store_name = true;
    mode.store_name = arguments[2];
  }
  return mode;
}

void StartProgram(const std::vector<std::string>& arguments, EntryWindows& windows) {
  // The run number is checked before anything is written: a start that fails on it must not leave
  // RUNNING/DUAL_TASK true behind for a study script that waits for it to become false.
  const StartMode mode = ParseStartMode(arguments);

  windows.CreateLogControl();
  windows.CreateOperatorDialog();
  windows.CreateUserInstruction();
  windows.CreateExperimentWindow();
  windows.SetRunNumber(0);
  // A window whose creation failed a step the session needs (a display that cannot start) has
  // ended the session after its box: nothing is written and no screen follows.
  if (SessionEndedBeforeRun()) return;

  // Windows created above have read their first values from the default store already; only
  // later reads see the named one.
  if (arguments.size() > 2) params::OpenParameterStore(arguments[2]);

  if (arguments.empty()) {
    windows.ShowOperatorDialog();
    return;
  }

  windows.SetInstructionShowScores(mode.show_scores);
  if (mode.has_run_number) windows.SetRunNumber(mode.run_number);
  // Before the handshake begins: a run that could not be saved is never played, and the script
  // finds the scores it left untouched.
  if (!windows.SessionCanStart()) return;

  params::Write(params::keys::kResultsDualTaskNominalScore, 0);
  params::Write(params::keys::kResultsDualTaskScore, 0);
  params::Write(params::keys::kRunningDualTask, true);
  windows.ShowUserInstruction();
}

}  // namespace dualtask

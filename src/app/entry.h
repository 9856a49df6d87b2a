#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dualtask {

// The program's windows as the entry sees them. The Qt program creates real windows; tests record
// the calls. Creating a window runs its creation handler.
class EntryWindows {
 public:
  virtual ~EntryWindows() = default;
  virtual void CreateLogControl() = 0;        // TForm4, the hidden main window
  virtual void CreateOperatorDialog() = 0;    // TfrmOperatorInstruction
  virtual void CreateUserInstruction() = 0;   // TfrmUserInstruction
  virtual void CreateExperimentWindow() = 0;  // Session
  virtual void SetRunNumber(int32_t run_number) = 0;
  virtual void SetInstructionShowScores(bool show_scores) = 0;
  virtual void ShowOperatorDialog() = 0;
  virtual void ShowUserInstruction() = 0;
  // A scripted start, before its handshake begins: reads the session's values and checks that its
  // run can be played and saved. False when it cannot: the reason has been shown and the session
  // ended as one that could not start. A store value of the wrong form throws.
  virtual bool SessionCanStart() = 0;
};

// How the entry starts a session, from the command line (the program's own path not counted).
struct StartMode {
  bool scripted = false;     // any argument at all
  bool show_scores = false;  // argument 1 begins with t or T
  bool has_run_number = false;
  int32_t run_number = 0;  // argument 2
  bool has_store_name = false;
  std::string store_name;  // argument 3
};

// Reads the command line; throws ConvertError for an argument 2 that is not an integer.
StartMode ParseStartMode(const std::vector<std::string>& arguments);

// The entry's steps after start-up (the default store is open and the log exists): creates the
// windows in their order, opens the named store, and shows the first window of the start mode
// with the handshake writes of a scripted start. A ConvertError or StoreError passes to the caller,
// which reports it and ends the program without entering the message loop.
void StartProgram(const std::vector<std::string>& arguments, EntryWindows& windows);

}  // namespace dualtask

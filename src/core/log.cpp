/*
 * Keeps one process-wide log as a list of lines, along with its file name, error count, host and
 * observer. Lines enter through AddLogLine, those of RegisterError included; it clears the saved
 * mark and then tells the observer. Nothing here writes a file, and MarkLogSaved only sets the
 * mark.
 */
#include "core/log.h"

#include <cstdint>
#include <string>
#include <vector>

#include "core/host.h"

namespace dualtask {
namespace {

struct LogState {
  std::vector<std::string> lines;
  std::string file_name;
  bool saved_as_it_is = false;  // the lines as they are now went to a file
  int32_t error_count = 0;
  Host* host = nullptr;
  LogObserver observer = nullptr;
  void* observer_context = nullptr;
};

LogState& State() {
  // Built on the first call, so logging also works during the initialisation of other static
  // objects.
  static LogState state;
  return state;
}

}  // namespace

void AddLogLine(std::string_view text) {
  LogState& state = State();
  state.lines.emplace_back(text);
  state.saved_as_it_is = false;
  if (state.observer != nullptr) state.observer(text, state.observer_context);
}

void SetLogObserver(LogObserver observer, void* context) {
  // The context is kept as a bare pointer and must stay valid as long as the observer is set.
  State().observer = observer;
  State().observer_context = context;
}

void ClearLog() {
  State().lines.clear();
  State().saved_as_it_is = false;
}

std::size_t LogLineCount() {
  return State().lines.size();
}

std::string LogText() {
  std::string text;
  std::size_t size = 0;
  // The 2 counts the CR LF of each line.
  for (const auto& line : State().lines) size += line.size() + 2;
  text.reserve(size);
  for (const auto& line : State().lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

void SetLogFileName(const std::string& path) {
  State().file_name = path;
}

const std::string& LogFileName() {
  return State().file_name;
}

bool LogSavedAsItIs() {
  return State().saved_as_it_is;
}

void MarkLogSaved() {
  State().saved_as_it_is = true;
}

void RegisterError(std::string_view text) {
  LogState& state = State();
  state.error_count += 1;
  std::string line = "ERROR: ";
  line += text;
  AddLogLine(line);
  // The line is logged before the box opens. Error 99 shows no box, while 100 and each later one
  // does if a host is set.
  if (state.error_count >= 100 && state.host != nullptr) {
    state.host->ShowMessage("Already 100 errors registered.", "Errors", MessageKind::Warning,
                            MessageButtons::Ok);
  }
}

int32_t ErrorCount() {
  return State().error_count;
}

void SetLogHost(Host* host) {
  State().host = host;
}

Host* LogHost() {
  return State().host;
}

// The host and the observer stay registered.
void ResetLogForTesting() {
  State().lines.clear();
  State().file_name.clear();
  State().saved_as_it_is = false;
  State().error_count = 0;
}

}  // namespace dualtask

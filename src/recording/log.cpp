#include "recording/log.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "app/host.h"

namespace dualtask {
namespace {

struct LogState {
  std::vector<std::string> lines;
  std::string file_name;
  int32_t error_count = 0;
  Host* host = nullptr;
};

LogState& State() {
  static LogState state;
  return state;
}

}  // namespace

void AddLogLine(std::string_view text) {
  State().lines.emplace_back(text);
}

void ClearLog() {
  State().lines.clear();
}

std::size_t LogLineCount() {
  return State().lines.size();
}

std::string LogText() {
  std::string text;
  std::size_t size = 0;
  for (const auto& line : State().lines) size += line.size() + 2;
  text.reserve(size);
  for (const auto& line : State().lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

void SaveLog(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    const int code = errno;
    if (State().host != nullptr) {
      State().host->ShowMessage(
          "Error " + std::to_string(code) + " writing the log to " + path + ".", "Saving the log",
          MessageKind::Error, MessageButtons::Ok);
    }
    return;
  }
  const std::string text = LogText();
  std::fwrite(text.data(), 1, text.size(), file);
  std::fflush(file);
  std::fclose(file);
}

void SetLogFileName(const std::string& path) {
  State().file_name = path;
}

const std::string& LogFileName() {
  return State().file_name;
}

void RegisterError(std::string_view text) {
  LogState& state = State();
  state.error_count += 1;
  std::string line = "ERROR: ";
  line += text;
  AddLogLine(line);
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

void ResetLogForTesting() {
  State().lines.clear();
  State().file_name.clear();
  State().error_count = 0;
}

}  // namespace dualtask

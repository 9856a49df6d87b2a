/*
 * Plays the fixed pattern on an output, pausing through the caller's `sleep` and passing the
 * caller one text line for each code tried.
 */
#include "trigger/test_pattern.h"

#include <cstring>

namespace dualtask::trigger {

namespace {

std::string LineName(uint8_t code) {
  if (code == 255) return "all data lines";
  // For example, 16 matches at bit 4 and gives "data line D4 (parallel pin 6)".
  for (int bit = 0; bit < 8; ++bit) {
    // Data line Dn is pin n+2 of a DB-25 parallel connector.
    if (code == (1 << bit)) {
      return "data line D" + std::to_string(bit) + " (parallel pin " + std::to_string(bit + 2) +
             ")";
    }
  }
  return "code";
}

}  // namespace

int SendTestPattern(TriggerOutput& output, std::chrono::milliseconds gap,
                    const std::function<void(const std::string&)>& report,
                    const std::function<void(std::chrono::milliseconds)>& sleep) {
  int written = 0;
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < kTestPattern.size(); ++i) {
    const uint8_t code = kTestPattern[i];
    if (i > 0) sleep(gap);
    const WriteResult result = output.Write(code);
    // Taken after Write returns, so the time includes the gaps and pulses so far.
    const double at =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char time[32];
    std::snprintf(time, sizeof time, "%7.3f s", at);
    std::string line = std::string(time) + "  " + std::to_string(code) + "  " + LineName(code);
    if (result.outcome != WriteOutcome::kWritten) {
      line += std::string("  NOT SENT: ") + std::strerror(result.error);
      report(line);
      // A gone device ends the pattern, while a busy one loses only this code.
      if (result.outcome == WriteOutcome::kGone) return written;
      continue;
    }
    ++written;
    report(line);
    if (output.PulseWidth().count() > 0) {
      sleep(output.PulseWidth());
      // Puts the lines back to 0, so the next code does not follow directly on this one.
      output.Reset();
    }
  }
  return written;
}

}  // namespace dualtask::trigger

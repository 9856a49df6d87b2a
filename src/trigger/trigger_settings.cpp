/*
 * Turns the stored TRIGGER values into a TriggerSettings, or into one sentence that tells the
 * operator which key is refused. Each check returns an empty string for a good value, and
 * ReadTriggerSettings runs them in turn and stops at the first refusal. The checks take plain
 * values and touch no store, so other callers can share them.
 */
#include "trigger/trigger_settings.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace dualtask::trigger {

namespace keys = params::keys;

namespace {

// BaudProblem both searches this list and prints it, so a rate added here is accepted and named in
// the message at once.
constexpr std::array<int32_t, 11> kBaudRates = {1200,  2400,   4800,   9600,   19200, 38400,
                                                57600, 115200, 230400, 460800, 921600};

// The lambda takes an unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  // Text of nothing but blanks has no first character to keep; the substr below would throw on
  // npos.
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

// Case and outer blanks do not matter: " Serial " gives kSerial, and blank text counts as none. On
// a refusal *kind is left as it was, and the message quotes the text as entered.
std::string OutputProblem(const std::string& output_text, OutputKind* kind) {
  const std::string text = Lower(Trimmed(output_text));
  if (text.empty() || text == "none") {
    *kind = OutputKind::kNone;
  } else if (text == "serial") {
    *kind = OutputKind::kSerial;
  } else if (text == "parallel") {
    *kind = OutputKind::kParallel;
  } else {
    return "TRIGGER/OUTPUT is \"" + output_text +
           "\"; the marker output is one of none, serial and parallel.";
  }
  return {};
}

std::string BaudProblem(int32_t baud) {
  if (std::find(kBaudRates.begin(), kBaudRates.end(), baud) != kBaudRates.end()) return {};
  std::string rates;
  for (const int32_t rate : kBaudRates) rates += (rates.empty() ? "" : ", ") + std::to_string(rate);
  return "TRIGGER/BAUD is " + std::to_string(baud) + "; a serial marker port runs at one of " +
         rates + " baud.";
}

std::string PulseProblem(int32_t pulse_ms) {
  if (pulse_ms >= kMinimumPulseMs && pulse_ms <= kMaximumPulseMs) return {};
  return "TRIGGER/PULSE_MS is " + std::to_string(pulse_ms) +
         "; a parallel port's marker pulse lasts " + std::to_string(kMinimumPulseMs) + " to " +
         std::to_string(kMaximumPulseMs) + " ms.";
}

// Takes the wide integer on purpose: the check has to come before the narrowing to a byte, where
// 256 would become 0 and silently turn the marker off.
std::string CodeProblem(const char* key_name, int32_t code) {
  if (code >= 0 && code <= 255) return {};
  return std::string("TRIGGER/") + key_name + " is " + std::to_string(code) +
         "; a marker code is 1 to 255, or 0 for a marker that is not sent.";
}

// When problem is not empty, the settings may be filled only in part, as the early returns leave
// the later fields at their defaults.
SettingsReading ReadTriggerSettings() {
  SettingsReading reading;
  TriggerSettings& s = reading.settings;
  reading.problem = OutputProblem(params::Read(keys::kTriggerOutput), &s.output);
  if (!reading.problem.empty()) return reading;
  // Trimmed but not lowered, since device paths are case-sensitive.
  s.port = Trimmed(params::Read(keys::kTriggerPort));
  s.baud = params::Read(keys::kTriggerBaud);
  s.pulse_ms = params::Read(keys::kTriggerPulseMs);
  s.probe_code_is_digit = params::Read(keys::kTriggerProbeCodeIsDigit);
  for (const MarkerInfo& info : MarkerTable()) {
    const int32_t code = params::Read(*info.key);
    // Codes are checked even when the output is none, so a bad code is refused before an output is
    // ever switched on.
    if (std::string problem = CodeProblem(info.key->name, code); !problem.empty()) {
      reading.problem = std::move(problem);
      return reading;
    }
    s.codes[static_cast<std::size_t>(info.marker)] = static_cast<uint8_t>(code);
  }
  // Without an output, the port, baud rate and pulse width are read but not judged.
  if (s.output == OutputKind::kNone) return reading;
  if (s.port.empty()) {
    reading.problem = std::string("TRIGGER/PORT is empty; a ") + OutputName(s.output) +
                      " marker output needs the device to write to.";
  } else if (s.output == OutputKind::kSerial) {
    // Only the value the chosen output uses is checked: a serial output passes with a pulse width
    // of 500, a parallel one with an odd baud rate.
    reading.problem = BaudProblem(s.baud);
  } else {
    reading.problem = PulseProblem(s.pulse_ms);
  }
  return reading;
}

// The switch has no default, so a compiler can warn when a new OutputKind is not handled; kNone
// leaves the switch for the shared return.
const char* OutputName(OutputKind kind) {
  switch (kind) {
    case OutputKind::kSerial:
      return "serial";
    case OutputKind::kParallel:
      return "parallel";
    case OutputKind::kNone:
      break;
  }
  return "none";
}

std::string DescribeOutput(const TriggerSettings& settings) {
  switch (settings.output) {
    case OutputKind::kSerial:
      return "serial " + settings.port + " at " + std::to_string(settings.baud) + " baud";
    case OutputKind::kParallel:
      return "parallel " + settings.port + ", " + std::to_string(settings.pulse_ms) + " ms pulses";
    case OutputKind::kNone:
      break;
  }
  return "none";
}

}  // namespace dualtask::trigger

#pragma once

// The TRIGGER section of the parameter store, read and checked at a session's start.

#include <cstdint>
#include <string>

#include "trigger/marker_table.h"

namespace dualtask::trigger {

enum class OutputKind { kNone, kSerial, kParallel };

struct TriggerSettings {
  OutputKind output = OutputKind::kNone;
  std::string port;  // the device, e.g. /dev/ttyUSB1 or /dev/parport0
  int32_t baud = 115200;
  int32_t pulse_ms = 10;
  // A probe's code is its digit (1..9) instead of PROBE_IN_SET / PROBE_OUT_OF_SET.
  bool probe_code_is_digit = false;
  MarkerCodes codes{};
};

// The pulse widths a parallel port accepts: long enough for any recorder's sampling, short
// enough that the lines are back at 0 before the next onset can follow.
constexpr int32_t kMinimumPulseMs = 1;
constexpr int32_t kMaximumPulseMs = 100;

struct SettingsReading {
  TriggerSettings settings;
  std::string problem;  // empty: the settings can be used; otherwise names the key refused
};

// Reads and checks the current store's TRIGGER section. A value of the wrong form throws the
// store's StoreError, as every read does.
SettingsReading ReadTriggerSettings();

// The checks alone, for values that do not come from the store (the operator dialog's fields).
// `codes` are as stored, before they are known to be bytes.
std::string OutputProblem(const std::string& output_text, OutputKind* kind);
std::string BaudProblem(int32_t baud);
std::string PulseProblem(int32_t pulse_ms);
std::string CodeProblem(const char* key_name, int32_t code);

const char* OutputName(OutputKind kind);
// "serial /dev/ttyUSB1 at 115200 baud", "parallel /dev/parport0, 10 ms pulses", "none".
std::string DescribeOutput(const TriggerSettings& settings);

}  // namespace dualtask::trigger

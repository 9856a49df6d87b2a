/*
 * Asks the processor what it is, whether its counter ticks at a constant rate, and how fast
 * cpuinfo text says it runs. The three answers share no state, so they can be asked for in any
 * order. ReadProcessorSpeedValues only loads the text and leaves the parsing to
 * ProcessorSpeedFromCpuinfo, which therefore works on a string without a file.
 */
#include "platform/display/processor_clock.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace dualtask::display {

timing::ProcessorIdentification IdentifyThisProcessor() {
  timing::ProcessorIdentification id;
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // __get_cpuid returns 0 when the processor does not offer the leaf; the identification then
  // keeps its defaults.
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0) {
    id.cpu_id_present = true;
    id.feature_flags = edx;
  }
#else
  id.cpu_id_present = true;
  // Bit 4 is the place of the time-stamp counter flag in leaf 1's EDX, the bit
  // BeginTimeBaseCalibration tests.
  id.feature_flags = 0x10;
#endif
  return id;
}

timing::TimeStampCounter ThisProcessorCounter() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // Leaf 0x80000007 EDX bit 8: the counter runs at a constant rate in every power state.
  if (__get_cpuid(0x80000007u, &eax, &ebx, &ecx, &edx) != 0 && (edx & (1u << 8)) != 0) {
    return timing::TimeStampCounter::Processor();
  }
#endif
  return timing::TimeStampCounter::Monotonic();
}

std::map<std::string, std::string> ProcessorSpeedFromCpuinfo(std::string_view cpuinfo) {
  std::map<std::string, std::string> values;
  bool in_block = false;
  size_t start = 0;
  while (start < cpuinfo.size()) {
    size_t end = cpuinfo.find('\n', start);
    if (end == std::string_view::npos) end = cpuinfo.size();
    const std::string_view line = cpuinfo.substr(start, end - start);
    // On a last line without a newline this goes one past the size, which ends the loop.
    start = end + 1;
    // The first processor's block ends at the first empty line.
    if (line.empty()) {
      if (in_block) break;
      continue;
    }
    in_block = true;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view key = line.substr(0, colon);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
    if (key != "cpu MHz") continue;
    const std::string value(line.substr(colon + 1));
    char* parsed_end = nullptr;
    const double mhz = std::strtod(value.c_str(), &parsed_end);
    // "3699.998" becomes "3700". A NaN fails both comparisons, and the upper bound keeps llround
    // within its range.
    if (parsed_end != value.c_str() && mhz >= 0 && mhz < 1e7) {
      values["~MHz"] = std::to_string(std::llround(mhz));
    } else {
      values["~MHz"] = value;  // not a number: the lookup fails on it
    }
    break;
  }
  return values;
}

std::optional<std::map<std::string, std::string>> ReadProcessorSpeedValues(
    const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return ProcessorSpeedFromCpuinfo(text.str());
}

}  // namespace dualtask::display

/*
 * Writes a sweep's settings as command-line arguments in one fixed form, and computes a checksum
 * of a text. When parts are joined, the list is compared entry by entry and then parsed again, so
 * the order, the option names and the number format are all part of what identifies a sweep.
 */
#include "simulation/sweep_identity.h"

#include <charconv>
#include <cstdint>
#include <cstdio>

namespace dualtask::simulation {
namespace {

// Shortest round trip: "2.5", never "2.5000000000000000", and 0.1 + 0.2 stays distinguishable.
std::string Number(double value) {
  // The shortest text of a double takes at most 24 characters, so the buffer suffices. to_chars
  // writes no terminating zero, hence the string is built from both ends.
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc() ? std::string(text, end) : std::string("nan");
}

}  // namespace

std::vector<std::string> CanonicalSweepArguments(const SimulationSettings& settings,
                                                 const Sweep& sweep) {
  const ParticipantSettings& p = settings.participant;
  std::vector<std::string> out = {
      "--sweep",
      sweep.name + "=" + Number(sweep.from) + ":" + Number(sweep.to) + ":" + Number(sweep.step),
      "--seed",
      std::to_string(settings.seed),
      "--sessions",
      std::to_string(settings.sessions),
      "--duration",
      std::to_string(settings.duration),
      "--exercise",
      std::to_string(settings.exercise),
      "--lambda",
      Number(settings.lambda),
      "--gain",
      Number(settings.gain),
      "--refresh",
      std::to_string(settings.refresh),
      "--run",
      std::to_string(settings.run),
      "--user",
      settings.user,
      "--device",
      ResponseDeviceName(p.device),
      "--delay",
      Number(p.tracking.delay_seconds),
      "--gain-k",
      Number(p.tracking.gain_k),
      "--rate-k",
      Number(p.tracking.rate_k),
      "--noise",
      Number(p.tracking.noise_pixels),
      "--p-correct",
      Number(p.memory.p_correct),
      "--rt-mu",
      Number(p.memory.rt_mu_ms),
      "--rt-sigma",
      Number(p.memory.rt_sigma_ms),
      "--rt-tau",
      Number(p.memory.rt_tau_ms),
      "--miss-rate",
      Number(p.memory.miss_rate)};
  // A flag has no value to write out, so scores that are off leave no entry.
  if (settings.scores) out.emplace_back("--scores");
  return out;
}

std::string TextChecksum(const std::string& text) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    // Without the cast, a byte above 127 would be sign-extended where char is signed and would
    // change the upper bits of the hash too.
    hash ^= static_cast<unsigned char>(c);
    // The unsigned product wraps modulo 2^64, as FNV-1a requires.
    hash *= 0x100000001b3ULL;
  }
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return digits;
}

}  // namespace dualtask::simulation

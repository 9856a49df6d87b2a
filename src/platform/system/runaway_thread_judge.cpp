/*
 * Reads the kernel's schedstat figures and measures the processor time a thread has gained since
 * its count of voluntary switches last changed.
 */
#include "platform/system/runaway_thread_judge.h"

#include <charconv>

namespace dualtask {

std::optional<ThreadSchedStat> ParseSchedStat(std::string_view text) {
  uint64_t values[3] = {};
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  for (uint64_t& value : values) {
    while (at < end && *at == ' ') ++at;
    const auto parsed = std::from_chars(at, end, value);
    if (parsed.ec != std::errc() || parsed.ptr == at) return std::nullopt;
    at = parsed.ptr;
  }
  while (at < end && (*at == ' ' || *at == '\n')) ++at;
  if (at != end) return std::nullopt;
  return ThreadSchedStat{values[0], values[1], values[2]};
}

bool RunawayJudge::Look(long long voluntary_switches, uint64_t on_cpu_ns) {
  // switches_ starts at -1, so the first real count lands here and sets the baseline. A processor
  // time below the baseline also starts afresh, where the unsigned subtraction would wrap.
  if (voluntary_switches != switches_ || on_cpu_ns < since_sleep_ns_) {
    switches_ = voluntary_switches;
    since_sleep_ns_ = on_cpu_ns;
    ran_ns_ = 0;
    return false;
  }
  ran_ns_ = on_cpu_ns - since_sleep_ns_;
  return ran_ns_ >= limit_ns_;
}

}  // namespace dualtask

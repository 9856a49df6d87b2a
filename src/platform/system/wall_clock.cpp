/*
 * Turns the local time into a day count with a fraction, and mixes two clocks into a seed.
 */
#include "platform/system/wall_clock.h"

#include <sys/time.h>

#include <chrono>
#include <ctime>

namespace dualtask {
namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last; January and February therefore
  // belong to the year before.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // March is month 0 and gives 0 days before it; April is month 1 and gives (153 + 2) / 5 = 31.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

constexpr int64_t kDaysFrom1899To1970 = 25569;

}  // namespace

DateTime LocalNow() {
  timeval now{};
  gettimeofday(&now, nullptr);
  const time_t seconds = now.tv_sec;
  tm local{};
  localtime_r(&seconds, &local);
  const int64_t days = DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                     static_cast<unsigned>(local.tm_mday)) +
                       kDaysFrom1899To1970;
  const double second_of_day = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
                               static_cast<double>(now.tv_usec) / 1e6;
  // Noon adds 0.5, so 1970-01-01 12:00 local time is 25569.5.
  return static_cast<double>(days) + second_of_day / 86400.0;
}

uint32_t ClockSeed() {
  // The cast keeps the low 32 bits, which change fastest.
  return static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count() ^
                               std::chrono::system_clock::now().time_since_epoch().count());
}

}  // namespace dualtask

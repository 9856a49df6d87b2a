#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "core/date_time.h"
#include "core/extended.h"

namespace dualtask {

struct WallClockPayload {  // "S", "F"
  DateTime wall_clock;
};
struct ProbePayload {  // "2": the digit shown, 0 when hidden
  int32_t digit;
};
struct MovementPayload {  // "M"
  int32_t cursor_offset;
  int32_t input_offset;
};
struct KeyPayload {  // "K"
  char character;
  bool valid;
};
struct TrackingPayload {  // "E", "U"
  uint32_t seconds_elapsed;
  DateTime wall_clock;
  int32_t tracking_errors;
  int32_t memory_errors;
  int32_t trials_done;
  uint16_t samples;
  Extended sum;
  Extended abs_sum;
  Extended square_sum;
};
struct ResultPayload {  // "R"
  DateTime wall_clock;
  int32_t trial_number;
  int32_t answer_class;
  int32_t nominal_score_so_far;
  int32_t score;
  int32_t right;
  int32_t wrong;
  int32_t tracking_errors;
};

struct EventRecord {
  Extended time;  // ElapsedSeconds passed in by the caller
  char kind;
  union {
    WallClockPayload wall;
    ProbePayload probe;
    MovementPayload movement;
    KeyPayload key;
    TrackingPayload tracking;
    ResultPayload result;
  };
};

constexpr std::size_t kEventListSlots = 65536;  // slot 0 is never filled
constexpr uint16_t kMaximumEventCount = 65535;

// The run's event list, allocated once for the process. Events are numbered 1..count.
struct EventList {
  std::array<EventRecord, kEventListSlots> records{};
  uint16_t count = 0;  // EventCount
  std::mutex lock;     // EventListLock: guards the count and the reservation of a slot
};

}  // namespace dualtask

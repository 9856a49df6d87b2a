#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "timing/timer_platform.h"

namespace dualtask::display {

// A beam modelled from the monotonic clock: `hz` frames per second of `lines` lines each, the
// first frame starting when the back end is made. Not locked to the monitor's real refresh.
class ClockDisplay final : public timing::DisplayBackEnd {
 public:
  using NowFn = uint64_t (*)();  // nanoseconds of a monotonic clock

  ClockDisplay(double hz, uint32_t lines, std::string description,
               NowFn now = &timing::TimeStampCounter::MonotonicNanoseconds);

  uint32_t MonitorFrequency() override;
  // Polling thread only: keeps the current frame's start so the arithmetic stays small.
  uint32_t ScanLine() override;
  std::string Description() const override { return description_; }
  std::string Name() const override { return "clock"; }
  // The frame of the latest ScanLine reading (polling thread).
  std::optional<timing::FrameTiming> CurrentFrame() const override {
    return timing::FrameTiming{
        frame_start_ns_, next_frame_ns_ - frame_start_ns_, lines_, frame_, true, read_ns_};
  }

  double hz() const { return hz_; }
  uint32_t lines() const { return lines_; }

 private:
  double hz_;
  uint32_t lines_;
  std::string description_;
  NowFn now_;
  uint64_t origin_ns_;
  long double period_ns_;
  uint64_t frame_ = 0;
  uint64_t frame_start_ns_;
  uint64_t next_frame_ns_;
  uint64_t read_ns_;
};

}  // namespace dualtask::display

#pragma once

// The run's probe onsets as the participant saw them. While the participant's frames are
// presented at the refresh, a probe's onset is the completion of the first frame that showed it,
// one or more refreshes after the refresh event the session recorded it at. The ledger stands
// between the session and the next onset observer (the trigger markers): it holds each probe's
// onset until its frame's completion is known, then hands it on with the presented time, so the
// probe's marker leaves at that completion; every other onset goes on at once, with the moment its
// run time names on the monotonic clock, so that every marker's delay counts from the onset the
// event file gives it. At the real run's end it gives the run's presented onsets for the exports.
//
// Main thread only: the session's handlers and the presenter's completions both run there.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "recording/frame_rows.h"
#include "recording/onset_observer.h"
#include "recording/presented_onsets.h"

namespace dualtask {

// A presented probe frame's completion, as the X server reported it.
struct ProbeFrameCompletion {
  uint64_t target_msc = 0;
  uint64_t msc = 0;
  uint64_t ust_ns = 0;  // CLOCK_MONOTONIC
  int64_t refreshes_late = 0;
  const char* mode = "copy";
};

class OnsetLedger final : public OnsetObserver {
 public:
  // `next` learns of every onset (may be null); `run_seconds` reads the session's run clock now
  // (seconds since the run's start, the clock of the run's events).
  // `frame_room`: the frames a run's record keeps (taken once).
  OnsetLedger(OnsetObserver* next, std::function<double()> run_seconds,
              std::size_t frame_room = kFrameRoom);
  ~OnsetLedger() override;

  // The presenter's side. Frames start (or stop) being presented; a frame that shows a new probe
  // digit was handed to the server (its ticket, never 0, names it later); that frame completed,
  // or will never be shown.
  void PresentingStarted();
  void PresentingStopped();
  uint64_t ProbeFrameQueued(int32_t digit);
  void ProbeFramePresented(uint64_t ticket, const ProbeFrameCompletion& completion);
  void ProbeFrameLost(uint64_t ticket);
  // Any frame of the participant's window completed (or was skipped), in the order presented;
  // its run time is filled in here. Never allocates.
  void FrameCompleted(const FrameRow& frame) noexcept;

  // The run clock and CLOCK_MONOTONIC (ns) read as close together as the machine allows: the
  // tightest of a few readings of the monotonic clock around one of the run clock.
  static void ReadBoth(const std::function<double()>& run_seconds, double* run_s,
                       int64_t* monotonic_ns);

  OnsetStartProblem PrepareSession() override;
  void GoOnWithout() override;
  void Onset(const OnsetFacts& facts) noexcept override;
  RunMarkers FinishRun() override;
  std::shared_ptr<MarkerFeed> FeedFromHere() override;
  PresentedOnsets TakePresentedOnsets() override;

  // Probes of the run so far that kept their refresh onset although frames were presented.
  uint32_t refresh_only() const { return refresh_only_; }

 private:
  // A probe on its way: the session's onset, its frame, or both, paired in the order they come.
  struct Slot {
    bool has_facts = false;
    bool has_frame = false;
    bool done = false;     // the frame completed or was lost
    bool shown = false;    // it completed
    int64_t noted_ns = 0;  // when the first of the two came
    uint64_t ticket = 0;
    int32_t frame_digit = 0;
    OnsetFacts facts;
    ProbeFrameCompletion completion;
  };
  static constexpr std::size_t kSlots = 16;
  // A frame at every refresh of a run of 36 minutes at 60 Hz (15 at 144 Hz); a frame at every
  // tracking step, twice that. About 7 MB.
  static constexpr std::size_t kFrameRoom = std::size_t{1} << 17;
  // A frame and an onset that came further apart than this are not the same probe's: probes
  // come more than two seconds apart, and a frame that waits for a free buffer on a starved
  // server may take a good part of a second.
  static constexpr int64_t kPairingNs = 1'000'000'000;

  Slot& SlotAt(std::size_t i) { return ring_[(head_ + i) % kSlots]; }
  Slot* Push(int64_t now_ns);
  Slot* FindTicket(uint64_t ticket);
  // Hands on the onsets whose frame is settled, oldest first.
  void Release();
  void HandOn(const OnsetFacts& facts, const Slot* presented) noexcept;
  // The onset with its moment on CLOCK_MONOTONIC: an answer's stamp as it came, any other onset's
  // run time carried over from a pairing of both clocks now.
  OnsetFacts OnMonotonicClock(const OnsetFacts& facts) const noexcept;
  // A completion's time stamp on the run clock.
  double RunTimeOf(uint64_t ust_ns) noexcept;
  // Onsets whose frame can no longer come, and frames whose onset can no longer come.
  void DropStale(int64_t now_ns);

  OnsetObserver* next_;
  std::function<double()> run_seconds_;
  std::array<Slot, kSlots> ring_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  uint64_t next_ticket_ = 1;
  bool presenting_ = false;
  // The current run: frames were presented during it, its probes, and their presented onsets as
  // handed on. A frame paired with another digit's onset, or a ledger that overflowed, spoils it.
  bool in_run_ = false;
  bool run_presented_ = false;
  bool spoilt_ = false;
  uint32_t probes_noted_ = 0;
  uint32_t refresh_only_ = 0;
  int64_t run_start_ns_ = 0;
  std::vector<PresentedProbe> probes_;
  FrameRowRecord frames_;
  struct Mapped {
    uint64_t ust_ns = 0;
    double run_s = 0;
  };
  std::array<Mapped, 8> mapped_{};
  std::size_t next_mapped_ = 0;
};

}  // namespace dualtask

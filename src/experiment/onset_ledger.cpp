#include "experiment/onset_ledger.h"

#include <cmath>
#include <string>

#include "core/response_stamp.h"

namespace dualtask {

namespace {

// Far more probes than the longest run shows (one every two seconds or so): the record never
// grows while a run goes on.
constexpr std::size_t kProbeRoom = 8192;

}  // namespace

OnsetLedger::OnsetLedger(OnsetObserver* next, std::function<double()> run_seconds,
                         std::size_t frame_room)
    : next_(next), run_seconds_(std::move(run_seconds)), frames_(frame_room) {
  probes_.reserve(kProbeRoom);
}

OnsetLedger::~OnsetLedger() = default;

void OnsetLedger::ReadBoth(const std::function<double()>& run_seconds, double* run_s,
                           int64_t* monotonic_ns) {
  // The two clocks cannot be read at the same instant, so the run clock is read between two
  // monotonic readings and paired with their midpoint: 1000 and 1400 ns give 1200. The narrowest
  // of three tries wins, which drops one stretched by an interruption.
  int64_t best_width = -1;
  for (int i = 0; i < 3; ++i) {
    const int64_t before = MonotonicNowNs();
    const double run = run_seconds ? run_seconds() : 0.0;
    const int64_t after = MonotonicNowNs();
    if (best_width < 0 || after - before < best_width) {
      best_width = after - before;
      *run_s = run;
      *monotonic_ns = before + (after - before) / 2;
    }
  }
}

OnsetLedger::Slot* OnsetLedger::Push(int64_t now_ns) {
  if (count_ == kSlots) return nullptr;
  Slot& slot = SlotAt(count_++);
  slot = Slot{};
  slot.noted_ns = now_ns;
  return &slot;
}

OnsetLedger::Slot* OnsetLedger::FindTicket(uint64_t ticket) {
  for (std::size_t i = 0; i < count_; ++i) {
    Slot& slot = SlotAt(i);
    if (slot.has_frame && slot.ticket == ticket) return &slot;
  }
  return nullptr;
}

void OnsetLedger::DropStale(int64_t now_ns) {
  for (std::size_t i = 0; i < count_; ++i) {
    Slot& slot = SlotAt(i);
    // Only half a pair ages out; a probe joined to its frame waits for completion or loss however
    // long that takes. Slots are just marked here, and Release removes them.
    if (!slot.done && !(slot.has_facts && slot.has_frame) && now_ns - slot.noted_ns > kPairingNs) {
      slot.done = true;
    }
  }
}

// Stops at the first unsettled slot, so probes leave the ring in the order they entered: a
// finished second probe waits for the first.
void OnsetLedger::Release() {
  while (count_ > 0) {
    Slot& slot = SlotAt(0);
    if (!slot.done) break;
    // A frame whose onset never came showed no probe of a run.
    if (slot.has_facts) HandOn(slot.facts, slot.shown ? &slot : nullptr);
    head_ = (head_ + 1) % kSlots;
    --count_;
  }
}

void OnsetLedger::HandOn(const OnsetFacts& facts, const Slot* presented) noexcept {
  if (presented == nullptr) {
    if (facts.kind == OnsetKind::kProbe && run_presented_) ++refresh_only_;
    NoteOnset(next_, OnMonotonicClock(facts));
    return;
  }
  const ProbeFrameCompletion& c = presented->completion;
  const double onset = RunTimeOf(c.ust_ns);
  if (in_run_) {
    if (probes_.size() < probes_.capacity()) {
      PresentedProbe probe;
      probe.refresh_onset_s = static_cast<double>(facts.seconds);
      probe.onset_s = onset;
      probe.digit = facts.digit;
      probe.target_msc = c.target_msc;
      probe.msc = c.msc;
      probe.ust_ns = c.ust_ns;
      probe.refreshes_late = c.refreshes_late;
      probe.mode = c.mode;  // short: kept in the string itself
      probes_.push_back(std::move(probe));
    } else {
      spoilt_ = true;
    }
  }
  OnsetFacts shown = facts;
  shown.seconds = onset;
  shown.monotonic_ns = static_cast<int64_t>(c.ust_ns);
  NoteOnset(next_, shown);
}

double OnsetLedger::RunTimeOf(uint64_t ust_ns) noexcept {
  // A probe's onset and its frame's row name one completion: they get one time, whichever asks
  // first (the completions of a few frames may be taken together).
  for (const Mapped& m : mapped_) {
    if (m.ust_ns == ust_ns) return m.run_s;
  }
  // The completion is milliseconds old: carried into the run clock by its age, the two clocks'
  // drift over the run cannot reach it.
  double run_now = 0;
  int64_t monotonic_now = 0;
  ReadBoth(run_seconds_, &run_now, &monotonic_now);
  Mapped& m = mapped_[next_mapped_++ % mapped_.size()];
  m.ust_ns = ust_ns;
  m.run_s =
      ToRunClock(ResponseStamp::At(static_cast<int64_t>(ust_ns)), monotonic_now, run_now).seconds;
  return m.run_s;
}

OnsetFacts OnsetLedger::OnMonotonicClock(const OnsetFacts& facts) const noexcept {
  if (facts.monotonic_ns != 0 || !run_seconds_) return facts;
  // The moment the onset's run time names, not the moment it is handed on: a refresh handled
  // late, or an onset that waited for its frame, was still recorded at its own time, and a
  // marker's delay counts from there.
  double run_now = 0;
  int64_t monotonic_now = 0;
  ReadBoth(run_seconds_, &run_now, &monotonic_now);
  OnsetFacts timed = facts;
  timed.monotonic_ns =
      monotonic_now - std::llround((run_now - static_cast<double>(facts.seconds)) * 1e9);
  return timed;
}

void OnsetLedger::PresentingStarted() {
  presenting_ = true;
  // Stays set if presenting stops later, so a run presented only in part is still reported, with
  // the reason.
  if (in_run_) run_presented_ = true;
}

void OnsetLedger::PresentingStopped() {
  presenting_ = false;
  // No frame of this presenter completes any more: the probes waiting for one keep their
  // refresh onsets.
  for (std::size_t i = 0; i < count_; ++i) SlotAt(i).done = true;
  Release();
}

uint64_t OnsetLedger::ProbeFrameQueued(int32_t digit) {
  const uint64_t ticket = next_ticket_++;
  const int64_t now = MonotonicNowNs();
  DropStale(now);
  Release();
  for (std::size_t i = 0; i < count_; ++i) {
    Slot& slot = SlotAt(i);
    if (slot.has_facts && !slot.has_frame && !slot.done) {
      // The onset came first: the frame waited for a free buffer.
      slot.has_frame = true;
      slot.ticket = ticket;
      slot.frame_digit = digit;
      // Differing digits mean that frame and onset belong to different probes; the pair is kept,
      // but the whole run is then reported as not paired one to one.
      if (slot.facts.digit != digit) spoilt_ = spoilt_ || in_run_;
      return ticket;
    }
  }
  Slot* slot = Push(now);
  if (slot == nullptr) {
    // Nothing settles any more: let every probe waiting keep its refresh onset.
    if (in_run_) spoilt_ = true;
    PresentingStopped();
    // PresentingStopped emptied the ring, so the next Push finds room, but it also cleared
    // presenting_, which must hold while frames keep coming.
    presenting_ = true;
    slot = Push(now);
  }
  slot->has_frame = true;
  slot->ticket = ticket;
  slot->frame_digit = digit;
  return ticket;
}

void OnsetLedger::ProbeFramePresented(uint64_t ticket, const ProbeFrameCompletion& completion) {
  // A slot already given up as stale is not revived by a late completion: its probe is to keep the
  // refresh onset.
  if (Slot* slot = FindTicket(ticket); slot != nullptr && !slot->done) {
    slot->done = true;
    slot->shown = true;
    slot->completion = completion;
  }
  Release();
}

void OnsetLedger::FrameCompleted(const FrameRow& frame) noexcept {
  if (!in_run_) return;
  FrameRow row = frame;
  if (row.ust_ns != 0) row.run_s = RunTimeOf(row.ust_ns);
  frames_.Add(row);
}

void OnsetLedger::ProbeFrameLost(uint64_t ticket) {
  if (Slot* slot = FindTicket(ticket); slot != nullptr) slot->done = true;
  Release();
}

OnsetStartProblem OnsetLedger::PrepareSession() {
  return next_ != nullptr ? next_->PrepareSession() : OnsetStartProblem{};
}

void OnsetLedger::GoOnWithout() {
  if (next_ != nullptr) next_->GoOnWithout();
}

void OnsetLedger::Onset(const OnsetFacts& facts) noexcept {
  switch (facts.kind) {
    case OnsetKind::kRunStart: {
      in_run_ = true;
      run_presented_ = presenting_;
      spoilt_ = false;
      probes_noted_ = 0;
      refresh_only_ = 0;
      probes_.clear();
      frames_.Clear();
      mapped_ = {};  // a new run clock
      double run_now = 0;
      int64_t monotonic_now = 0;
      ReadBoth(run_seconds_, &run_now, &monotonic_now);
      run_start_ns_ = monotonic_now - std::llround(run_now * 1e9);
      HandOn(facts, nullptr);
      return;
    }
    case OnsetKind::kProbe: {
      ++probes_noted_;
      if (!presenting_) {
        HandOn(facts, nullptr);
        return;
      }
      const int64_t now = MonotonicNowNs();
      DropStale(now);
      Release();
      for (std::size_t i = 0; i < count_; ++i) {
        Slot& slot = SlotAt(i);
        if (slot.has_frame && !slot.has_facts && !slot.done) {
          slot.has_facts = true;
          slot.facts = facts;
          if (slot.frame_digit != facts.digit) spoilt_ = true;
          Release();
          return;
        }
      }
      if (Slot* slot = Push(now)) {
        slot->has_facts = true;
        slot->facts = facts;
        return;
      }
      spoilt_ = true;
      HandOn(facts, nullptr);
      return;
    }
    case OnsetKind::kRunEnd:
      // A probe still waiting for its frame keeps its refresh onset; its marker goes before the
      // run's end.
      for (std::size_t i = 0; i < count_; ++i) {
        if (SlotAt(i).has_facts) SlotAt(i).done = true;
      }
      Release();
      HandOn(facts, nullptr);
      in_run_ = false;
      return;
    default:
      HandOn(facts, nullptr);
      return;
  }
}

RunMarkers OnsetLedger::FinishRun() {
  return next_ != nullptr ? next_->FinishRun() : RunMarkers{};
}

std::shared_ptr<MarkerFeed> OnsetLedger::FeedFromHere() {
  return next_ != nullptr ? next_->FeedFromHere() : nullptr;
}

PresentedOnsets OnsetLedger::TakePresentedOnsets() {
  PresentedOnsets onsets;
  if (!run_presented_) return onsets;
  onsets.run_start_monotonic_ns = run_start_ns_;
  onsets.probes = probes_;
  onsets.frames = frames_.rows();
  onsets.frames_not_kept = frames_.not_kept();
  if (spoilt_) {
    onsets.refresh_onsets_because =
        "the presented frames could not be paired with the run's probes one to one";
  } else if (probes_.size() != probes_noted_) {
    onsets.refresh_onsets_because =
        std::to_string(probes_noted_ - probes_.size()) + " of the run's " +
        std::to_string(probes_noted_) +
        " probes had no completion of a presented frame (frames were not presented for part of "
        "the run)";
  } else {
    onsets.presented = true;
  }
  return onsets;
}

}  // namespace dualtask

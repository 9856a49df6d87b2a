#pragma once

// Finds a journal's frames, and after damage the next intact one, in time linear in the journal's
// size. Looking for the next frame means trying every byte offset; each offset that passes the
// cheap checks (a length that fits, a kind this build writes, the shape of that kind) costs a
// checksum of its payload. A journal a run wrote seldom gets that far at a wrong offset, but a
// file made by hand can pass them at almost every byte, so the checksumming has a budget that
// grows with the file's size; a search that would exceed it gives up, and the rest of the file
// counts as lost.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dualtask::journal {

class FrameScan {
 public:
  explicit FrameScan(std::string_view bytes);

  // The payload of the whole, intact frame at `at`; empty when there is none. Frames read in
  // order are checksummed once each, so this is outside the budget.
  std::string_view IntactFrame(std::size_t at) const;
  // The offset of the next intact frame after damage at `from`; npos when none follows, or when
  // the budget ran out first (cut_short() then says so).
  std::size_t NextIntactFrame(std::size_t from);
  // Frames between damage at `from` and the next intact frame at `to`, each counted as a frame
  // skipped of its own: one whose length leads exactly to the next frame's start (its payload is
  // damaged), or one whose checksum and payload are intact up to there (its length is damaged).
  // Found from the end back, within the same budget. A frame damaged in its length and its
  // payload both cannot be told from the bytes around it.
  uint32_t DamagedLengthsBetween(std::size_t from, std::size_t to);

  // The search for an intact frame stopped at this offset for want of budget; 0 when it never did.
  std::size_t cut_short() const { return cut_short_; }

  // The bytes a search may checksum: a quarter of the file, and as much again as the file up to
  // 256 KiB. A run's journal is mostly smaller than that, so any one false candidate in it fits
  // whole; damage a larger one suffered costs a small part of its quarter, its false candidates
  // being few and mostly short. Scaling with the size keeps a small file made by hand as cheap
  // to scan, against a read of it, as a large one.
  static constexpr std::size_t kBudgetFloor = std::size_t{256} << 10;
  static constexpr std::size_t BudgetFor(std::size_t size) {
    return size / 4 + (size < kBudgetFloor ? size : kBudgetFloor);
  }

 private:
  // Whether a payload could be one this build writes, before its checksum is computed.
  static bool Plausible(std::string_view payload);
  // The candidate's payload at `at` when it passes the cheap checks; empty otherwise.
  std::string_view Candidate(std::size_t at) const;
  // Checksums the candidate at `at` out of the budget, which must hold its payload.
  bool Checksummed(std::size_t at, std::string_view payload);
  // Whether a frame that begins at `at` ends right at `end`: its length leads there, or its
  // payload up to there is intact.
  bool EndsAt(std::size_t at, std::size_t end);
  // The start of the frame after `from` nearest to `end` that ends at `end`; npos when none.
  std::size_t FrameEndingAt(std::size_t from, std::size_t end);

  std::string_view bytes_;
  std::size_t budget_;
  std::size_t cut_short_ = 0;
  bool out_of_budget_ = false;
};

}  // namespace dualtask::journal

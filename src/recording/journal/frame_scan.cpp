#include "recording/journal/frame_scan.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "recording/checksum.h"
#include "recording/event_list.h"
#include "recording/journal/frame_rows_frame.h"
#include "recording/journal/journal_format.h"
#include "recording/journal/journal_reader.h"
#include "recording/journal/marker_frames.h"
#include "recording/journal/presented_frames.h"

namespace dualtask::journal {
namespace {

constexpr std::size_t kEventsFrameFixed = 9 + sizeof(RunCounters);

enum class Shape : uint8_t { None, Events, Mark, Text };

constexpr std::array<Shape, 256> MakeShapes() {
  std::array<Shape, 256> shapes{};
  shapes[static_cast<unsigned char>(kEventsFrame)] = Shape::Events;
  shapes[static_cast<unsigned char>(kCompleteFrame)] = Shape::Mark;
  for (const char kind :
       {kHeaderFrame, kLogFrame, kWrittenFrame, kOutputsBegunFrame, kOutputDoneFrame,
        kOutputPlaceFrame, kMarkersFrame, kPresentedFrame, kFrameRowsFrame}) {
    shapes[static_cast<unsigned char>(kind)] = Shape::Text;
  }
  return shapes;
}

constexpr std::array<Shape, 256> kShapes = MakeShapes();

}  // namespace

FrameScan::FrameScan(std::string_view bytes) : bytes_(bytes), budget_(BudgetFor(bytes.size())) {}

bool FrameScan::Plausible(std::string_view payload) {
  switch (kShapes[static_cast<unsigned char>(payload[0])]) {
    case Shape::Events: {
      if (payload.size() < kEventsFrameFixed) return false;
      const uint64_t count = FrameWord(&payload[5]);
      return count <= kMaximumEventCount &&
             payload.size() == kEventsFrameFixed + count * sizeof(EventRecord);
    }
    case Shape::Mark:
      return payload.size() == 1;
    case Shape::Text:
      // Every line of a text frame ends in a newline.
      return payload.size() == 1 || payload.back() == '\n';
    case Shape::None:
      break;
  }
  return false;
}

std::string_view FrameScan::Candidate(std::size_t at) const {
  if (at > bytes_.size() || bytes_.size() - at < 9) return {};
  const uint32_t size = FrameWord(&bytes_[at]);
  if (size == 0 || size > bytes_.size() - at - 8) return {};
  const std::string_view payload = bytes_.substr(at + 8, size);
  return Plausible(payload) ? payload : std::string_view();
}

std::string_view FrameScan::IntactFrame(std::size_t at) const {
  const std::string_view payload = Candidate(at);
  if (payload.empty() || Crc32(payload.data(), payload.size()) != FrameWord(&bytes_[at + 4]))
    return {};
  return payload;
}

bool FrameScan::Checksummed(std::size_t at, std::string_view payload) {
  budget_ -= payload.size();
  return Crc32(payload.data(), payload.size()) == FrameWord(&bytes_[at + 4]);
}

namespace {

static_assert(kMaximumJournalBytes <= (std::size_t{4} << 24), "a length's highest byte is below 4");

// Every kind this build writes is a capital letter from 'C' to 'Z'.
static_assert(MakeShapes()['C' - 1] == Shape::None && MakeShapes()['Z' + 1] == Shape::None);

// How far from `at` (0 to 15) the first offset lies whose length's highest byte fits and whose
// kind byte is a capital letter; 16 when none of the sixteen does. `at + 24` must be in the file.
int FirstLikelyFrame(const char* at) {
#if defined(__SSE2__)
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 3));
  const __m128i kind = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 8));
  const __m128i small = _mm_cmpeq_epi8(_mm_max_epu8(high, _mm_set1_epi8(3)), _mm_set1_epi8(3));
  const __m128i from_c = _mm_sub_epi8(kind, _mm_set1_epi8('C'));
  const __m128i letter = _mm_cmpeq_epi8(_mm_min_epu8(from_c, _mm_set1_epi8('Z' - 'C')), from_c);
  const int mask = _mm_movemask_epi8(_mm_and_si128(small, letter));
  return mask == 0 ? 16 : __builtin_ctz(static_cast<unsigned>(mask));
#else
  for (int k = 0; k < 16; ++k) {
    const auto high = static_cast<unsigned char>(at[k + 3]);
    const auto kind = static_cast<unsigned char>(at[k + 8]);
    if (high < 4 && kind >= 'C' && kind <= 'Z') return k;
  }
  return 16;
#endif
}

}  // namespace

std::size_t FrameScan::NextIntactFrame(std::size_t from) {
  const std::size_t size = bytes_.size();
  for (std::size_t at = from + 1; at + 8 < size; ++at) {
    // Sixteen offsets at a time up to one whose length's highest byte is small enough to fit and
    // whose kind is a letter: most bytes that are no frames go by here.
    while (at + 24 <= size) {
      const int likely = FirstLikelyFrame(&bytes_[at]);
      at += static_cast<std::size_t>(likely);
      if (likely < 16) break;
    }
    if (at + 8 >= size) break;
    // Then the kind: it rules out almost every offset left with one table look-up.
    if (kShapes[static_cast<unsigned char>(bytes_[at + 8])] == Shape::None) continue;
    const std::string_view payload = Candidate(at);
    if (payload.empty()) continue;
    if (payload.size() > budget_) {
      cut_short_ = at;
      return std::string_view::npos;
    }
    if (Checksummed(at, payload)) return at;
  }
  return std::string_view::npos;
}

bool FrameScan::EndsAt(std::size_t at, std::size_t end) {
  const std::string_view payload = bytes_.substr(at + 8, end - at - 8);
  if (!Plausible(payload)) return false;
  if (FrameWord(&bytes_[at]) == payload.size()) return true;
  if (payload.size() > budget_) {
    out_of_budget_ = true;
    return false;
  }
  return Checksummed(at, payload);
}

std::size_t FrameScan::FrameEndingAt(std::size_t from, std::size_t end) {
  if (end < from + 10) return std::string_view::npos;
  // The frame nearest `end` of each shape, which lays out where it can begin: a mark or a
  // one-byte frame right before `end`, events a whole number of records before it, text only
  // when `end` follows a line's end.
  std::size_t best = std::string_view::npos;
  const std::size_t last = end - 9;
  if (EndsAt(last, end)) return last;
  const std::size_t fixed = kEventsFrameFixed;
  for (std::size_t at = end >= fixed + 8 ? end - fixed - 8 : 0; at > from && !out_of_budget_;
       at = at >= sizeof(EventRecord) ? at - sizeof(EventRecord) : 0) {
    if (bytes_[at + 8] == kEventsFrame && EndsAt(at, end)) {
      best = at;
      break;
    }
  }
  if (bytes_[end - 1] == '\n') {
    const std::size_t floor = best == std::string_view::npos ? from : best;
    for (std::size_t at = last - 1; at > floor && !out_of_budget_; --at) {
      if (kShapes[static_cast<unsigned char>(bytes_[at + 8])] == Shape::Text && EndsAt(at, end)) {
        return at;
      }
    }
  }
  return best;
}

uint32_t FrameScan::DamagedLengthsBetween(std::size_t from, std::size_t to) {
  uint32_t found = 0;
  out_of_budget_ = false;
  for (std::size_t end = to;;) {
    const std::size_t at = FrameEndingAt(from, end);
    if (at == std::string_view::npos) break;
    ++found;
    end = at;
  }
  return found;
}

}  // namespace dualtask::journal

#include "recording/journal/journal_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <set>

#include "recording/journal/journal_builder.h"

namespace dualtask::journal {
namespace {

using test::EventsPayload;
using test::JournalBytes;

const test::PlayedRun& PlayedOnce() {
  static const test::PlayedRun run = test::PlayRun(60, 11);
  return run;
}

// Damage in the middle of a journal costs the damaged frames' events and nothing else: the reader
// goes on at the next intact frame, and says what was skipped and which spans of the run are
// missing. Each case flips one bit somewhere in each of n frames of events (its length, its
// checksum or its payload), frames apart from one another and before the last one.
TEST(JournalReaderTest, DamagedFramesCostOnlyTheirOwnEvents) {
  const test::PlayedRun& run = PlayedOnce();
  const EventList& all = *run.events;
  const uint32_t batch = 20;
  const JournalBytes intact = test::RunJournalBytes(run.sources, all, batch);
  const std::vector<std::size_t> event_frames = intact.FramesOf(kEventsFrame);
  ASSERT_GT(event_frames.size(), 110u) << "too short a run for 50 frames apart";

  for (const std::size_t flipped : {1u, 5u, 50u}) {
    SCOPED_TRACE(std::to_string(flipped) + " frames flipped");
    std::mt19937 random(static_cast<uint32_t>(flipped));
    // Every other frame of events but the last, shuffled: the damage never touches two
    // neighbouring frames.
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i + 2 < event_frames.size(); i += 2) candidates.push_back(i);
    std::shuffle(candidates.begin(), candidates.end(), random);
    candidates.resize(flipped);
    std::sort(candidates.begin(), candidates.end());

    std::string bytes = intact.bytes;
    std::set<uint32_t> lost_numbers;
    for (const std::size_t index : candidates) {
      const std::size_t frame = event_frames[index];
      const std::size_t start = intact.starts[frame];
      const std::size_t end =
          frame + 1 < intact.starts.size() ? intact.starts[frame + 1] : intact.bytes.size();
      const std::size_t at = start + random() % (end - start);
      bytes[at] = static_cast<char>(bytes[at] ^ (1 << random() % 8));
      const uint32_t first = static_cast<uint32_t>(index) * batch + 1;
      for (uint32_t k = first; k < first + batch && k <= all.count; ++k) lost_numbers.insert(k);
    }

    const Contents contents = ParseJournal(bytes);
    ASSERT_TRUE(contents.readable) << contents.problem;
    EXPECT_EQ(contents.frames_skipped, flipped);
    ASSERT_EQ(contents.events.size(), all.count - lost_numbers.size());
    uint32_t k = 1;
    for (uint32_t original = 1; original <= all.count; ++original) {
      if (lost_numbers.count(original)) continue;
      ASSERT_EQ(contents.events[k - 1].kind, all.records[original].kind) << original;
      ASSERT_EQ(contents.events[k - 1].time, all.records[original].time) << original;
      ++k;
    }
    ASSERT_EQ(contents.lost.size(), flipped);
    uint32_t lost_events = 0;
    for (std::size_t i = 0; i < contents.lost.size(); ++i) {
      const LostSpan& span = contents.lost[i];
      const uint32_t first = static_cast<uint32_t>(candidates[i]) * batch + 1;
      EXPECT_EQ(span.after_event, first - 1);
      EXPECT_TRUE(span.to_known);
      EXPECT_EQ(span.to_time, all.records[first + batch].time);
      if (first > 1) {
        EXPECT_EQ(span.from_time, all.records[first - 1].time);
      }
      lost_events += span.events;
    }
    EXPECT_EQ(lost_events, lost_numbers.size());
    // The counters come from the last intact frame: the run's final ones.
    EXPECT_EQ(contents.sources.final_score, run.sources.final_score);
    EXPECT_EQ(contents.sources.trials_done, run.sources.trials_done);
  }

  // Two neighbouring frames damaged, the first in its length: the reader searches for the next
  // intact frame and still counts each damaged frame, whether the second lost its length too or
  // only its payload.
  const struct {
    const char* what;
    std::size_t second_at;  // the byte of the second frame flipped
  } neighbours[] = {{"both lengths", 1}, {"a length, then a payload", 40}};
  for (const auto& c : neighbours) {
    SCOPED_TRACE(c.what);
    std::string bytes = intact.bytes;
    const std::size_t first = event_frames[10];
    ASSERT_EQ(event_frames[11], first + 1);
    bytes[intact.starts[first] + 2] ^= 0x40;
    bytes[intact.starts[first + 1] + c.second_at] ^= 0x08;
    const Contents contents = ParseJournal(bytes);
    ASSERT_TRUE(contents.readable) << contents.problem;
    EXPECT_EQ(contents.frames_skipped, 2u);
    ASSERT_EQ(contents.lost.size(), 1u);
    EXPECT_EQ(contents.lost[0].events, 2 * batch);
  }

  // Damage in the last frame of events loses what it held, with no intact event after it.
  std::string bytes = intact.bytes;
  bytes[intact.starts[event_frames.back()] + 20] ^= 0x10;
  const Contents tail = ParseJournal(bytes);
  ASSERT_TRUE(tail.readable);
  EXPECT_EQ(tail.frames_skipped, 1u);
  ASSERT_EQ(tail.lost.size(), 1u);
  EXPECT_FALSE(tail.lost[0].to_known);
  EXPECT_LT(tail.events.size(), all.count);
}

// A journal made by hand with valid checksums but fields no run writes is refused as a whole:
// nothing of it is handed on.
TEST(JournalReaderTest, ForgedFieldsRefuseTheJournal) {
  const test::PlayedRun& run = PlayedOnce();
  const EventList& all = *run.events;
  const auto header = [&run](const std::function<void(ResultSources&)>& change) {
    ResultSources sources = run.sources;
    change(sources);
    return EncodeHeader(sources, {});
  };
  const auto events = [&all](uint32_t first, uint32_t count) {
    return EventsPayload(first, count, &all.records[1]);
  };
  const auto changed_event = [&all](const std::function<void(EventRecord&)>& change) {
    std::vector<EventRecord> records(all.records.begin() + 1, all.records.begin() + 11);
    change(records[5]);
    return EventsPayload(1, 10, records.data());
  };
  const std::string plain_header = header([](ResultSources&) {});
  std::vector<EventRecord> zeros(kMaximumEventCount);

  const struct {
    const char* what;
    std::vector<std::string> frames;
  } cases[] = {
      {"first + count wraps in 32 bits", {plain_header, events(0xFFFFFFF0u, 0x20)}},
      {"events past the list's last slot", {plain_header, events(65530, 10)}},
      {"an event numbered 0", {plain_header, events(0, 10)}},
      {"65,535 zero events", {plain_header, EventsPayload(1, kMaximumEventCount, zeros.data())}},
      {"events journaled twice", {plain_header, events(1, 10), events(5, 10)}},
      {"a user id that is a path",
       {header([](ResultSources& s) { s.user_id = "../../elsewhere"; }), events(1, 10)}},
      {"a user id that is the parent", {header([](ResultSources& s) { s.user_id = ".."; })}},
      {"a run tag that is a path", {header([](ResultSources& s) { s.run_tag = "T1/../../x"; })}},
      {"a score tag no run has", {header([](ResultSources& s) { s.score_tag = "DL/.."; })}},
      {"a key flag that is no bool", {plain_header, changed_event([](EventRecord& e) {
                                        e.kind = 'K';
                                        std::memset(&e.key.valid, 2, 1);
                                      })}},
      {"a time that is no number", {plain_header, changed_event([](EventRecord& e) {
                                      e.time = std::numeric_limits<Extended>::quiet_NaN();
                                    })}},
      {"a negative time", {plain_header, changed_event([](EventRecord& e) { e.time = -1; })}},
      {"an unknown event kind",
       {plain_header, changed_event([](EventRecord& e) { e.kind = 'X'; })}},
      {"tracking sums that are infinite", {plain_header, changed_event([](EventRecord& e) {
                                             e.kind = 'U';
                                             e.tracking.sum =
                                                 std::numeric_limits<Extended>::infinity();
                                           })}},
      {"a second header, another one",
       {plain_header, events(1, 10), header([](ResultSources& s) { s.gain = 3; })}},
      {"an output record out of range", {plain_header, std::string("O9 5 0 07/07Track.txt\n")}},
      {"a list of outputs begun without a time", {plain_header, std::string("P\n1 0 x\n")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    JournalBytes journal;
    for (const std::string& frame : c.frames) journal.Add(frame);
    const Contents contents = ParseJournal(journal.bytes);
    EXPECT_FALSE(contents.readable);
    EXPECT_FALSE(contents.problem.empty());
  }

  // What is not a journal at all, and the mark with a damaged header.
  JournalBytes damaged_header;
  damaged_header.Add(plain_header);
  damaged_header.bytes[damaged_header.bytes.size() - 3] ^= 1;
  for (const std::string& bytes : {std::string(), std::string("DTJRNL0"),
                                   std::string("not a journal at all"), damaged_header.bytes}) {
    EXPECT_FALSE(ParseJournal(bytes).readable);
  }
}

// A frame of events found twice is dropped once, frames found out of order are put back by their
// numbers: every event is recovered, and the reader counts what it mended.
TEST(JournalReaderTest, DuplicatedAndSwappedFramesCostNoEvents) {
  const test::PlayedRun& run = PlayedOnce();
  const EventList& all = *run.events;
  const JournalBytes intact = test::RunJournalBytes(run.sources, all, 20);
  const std::vector<std::size_t> frames = intact.FramesOf(kEventsFrame);
  ASSERT_GT(frames.size(), 10u);
  const auto frame_bytes = [&intact](std::size_t frame) {
    const std::size_t end =
        frame + 1 < intact.starts.size() ? intact.starts[frame + 1] : intact.bytes.size();
    return intact.bytes.substr(intact.starts[frame], end - intact.starts[frame]);
  };
  // The journal with its frames in the order given (indices into intact.starts).
  const auto rebuilt = [&](const std::vector<std::size_t>& order) {
    std::string bytes = intact.bytes.substr(0, intact.starts[0]);
    for (const std::size_t frame : order) bytes += frame_bytes(frame);
    return bytes;
  };
  std::vector<std::size_t> in_order(intact.starts.size());
  for (std::size_t i = 0; i < in_order.size(); ++i) in_order[i] = i;

  const struct {
    const char* what;
    std::vector<std::size_t> order;
    uint32_t duplicated;
    uint32_t reordered;
  } cases[] = {
      {"a frame twice in a row",
       [&] {
         auto o = in_order;
         o.insert(o.begin() + static_cast<std::ptrdiff_t>(frames[3]), frames[3]);
         return o;
       }(),
       1, 0},
      {"the last frame again at the end",
       [&] {
         auto o = in_order;
         o.push_back(frames.back());
         return o;
       }(),
       1, 0},
      {"two frames swapped",
       [&] {
         auto o = in_order;
         std::swap(o[frames[4]], o[frames[5]]);
         return o;
       }(),
       0, 1},
      {"a frame moved to the end and copied",
       [&] {
         auto o = in_order;
         o.erase(o.begin() + static_cast<std::ptrdiff_t>(frames[2]));
         o.push_back(frames[2]);
         o.push_back(frames[2]);
         return o;
       }(),
       1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Contents contents = ParseJournal(rebuilt(c.order));
    ASSERT_TRUE(contents.readable) << contents.problem;
    EXPECT_EQ(contents.frames_duplicated, c.duplicated);
    EXPECT_EQ(contents.frames_reordered, c.reordered);
    EXPECT_TRUE(contents.lost.empty());
    ASSERT_EQ(contents.events.size(), all.count);
    for (uint32_t k = 1; k <= all.count; ++k) {
      ASSERT_EQ(contents.events[k - 1].time, all.records[k].time) << k;
    }
    EXPECT_EQ(contents.sources.final_score, run.sources.final_score);
  }
}

// Bytes made by hand cannot hold the reader up: the search for an intact frame after damage is
// bounded by the file's size, gives up where the bound is reached, and says where. A file larger
// than any run's journal is refused unread.
TEST(JournalReaderTest, CraftedBytesAreSearchedInBoundedTime) {
  const test::PlayedRun& run = PlayedOnce();
  for (const std::size_t size : {std::size_t{1} << 20, std::size_t{16} << 20}) {
    SCOPED_TRACE(size);
    const std::string bytes = test::CraftedJournal(run.sources, size);
    const Contents contents = ParseJournal(bytes);
    ASSERT_TRUE(contents.readable) << contents.problem;
    EXPECT_TRUE(contents.events.empty());
    EXPECT_GE(contents.frames_skipped, 1u);
    EXPECT_GT(contents.search_cut_at, 0u);
    EXPECT_LT(contents.search_cut_at, size);
  }

  // A real frame after a little damage is still found: the bound is far above what damage costs.
  JournalBytes damaged;
  damaged.Add(EncodeHeader(run.sources, {}));
  damaged.bytes += std::string(5000, 'V');
  damaged.Add(EventsPayload(1, 10, &run.events->records[1]));
  const Contents found = ParseJournal(damaged.bytes);
  ASSERT_TRUE(found.readable) << found.problem;
  EXPECT_EQ(found.events.size(), 10u);
  EXPECT_EQ(found.search_cut_at, 0u);

  std::string too_large = test::CraftedJournal(run.sources, kMaximumJournalBytes + 1);
  const Contents refused = ParseJournal(too_large);
  EXPECT_FALSE(refused.readable);
  EXPECT_NE(refused.problem.find("larger than any run journal"), std::string::npos);
}

}  // namespace
}  // namespace dualtask::journal

#pragma once

// Journals made in a test, frame by frame as the program's writer lays them out, so that a test
// can damage, reorder or forge any frame and still give it a valid checksum.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "experiment/headless_session.h"
#include "experiment/session.h"
#include "recording/event_list.h"
#include "recording/journal/journal_format.h"
#include "recording/result_files.h"

namespace dualtask::test {

// The payload of an 'E' frame: `count` records from `records`, numbered from `first`.
inline std::string EventsPayload(uint32_t first, uint32_t count, const EventRecord* records,
                                 const RunCounters& counters = {}) {
  std::string payload(1, journal::kEventsFrame);
  payload.append(reinterpret_cast<const char*>(&first), 4);
  payload.append(reinterpret_cast<const char*>(&count), 4);
  payload.append(reinterpret_cast<const char*>(records), std::size_t{count} * sizeof(EventRecord));
  payload.append(reinterpret_cast<const char*>(&counters), sizeof counters);
  return payload;
}

// A journal: the mark, then frames; `starts` gives each frame's offset.
struct JournalBytes {
  std::string bytes = std::string(journal::kMark);
  std::vector<std::size_t> starts;
  std::vector<char> kinds;

  void Add(const std::string& payload) {
    starts.push_back(bytes.size());
    kinds.push_back(payload.empty() ? '\0' : payload[0]);
    journal::AppendFrame(bytes, payload);
  }
  // The frames of kind `kind`, by index into `starts`.
  std::vector<std::size_t> FramesOf(char kind) const {
    std::vector<std::size_t> frames;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      if (kinds[i] == kind) frames.push_back(i);
    }
    return frames;
  }
};

// A finished run's journal: its header, then its events in batches of `batch` with a log line
// after every tenth batch; the counters after each batch are the run's final ones.
inline JournalBytes RunJournalBytes(const ResultSources& sources, const EventList& events,
                                    uint32_t batch) {
  JournalBytes journal;
  journal.Add(journal::EncodeHeader(sources, {"Dual task session started"}));
  const RunCounters& counters = sources;
  uint32_t frames = 0;
  for (uint32_t first = 1; first <= events.count; first += batch) {
    const uint32_t count = std::min<uint32_t>(batch, events.count - first + 1);
    journal.Add(EventsPayload(first, count, &events.records[first], counters));
    if (++frames % 10 == 0) {
      std::string log(1, journal::kLogFrame);
      journal::AppendLogPayload(log, "a line during the run");
      journal.Add(log);
    }
  }
  return journal;
}

// A run's header, then `size` bytes made so that a quarter of their offsets pass every check but
// the checksum as the start of a text frame of 68 KiB: the worst a hand-made file can do to
// a search for the next intact frame.
inline std::string CraftedJournal(const ResultSources& sources, std::size_t size) {
  JournalBytes journal;
  journal.Add(journal::EncodeHeader(sources, {}));
  // At every fourth offset: the length 0x01'0A56 (even, so its payload's last byte falls on the
  // pattern's '\n'), and the kind 'V' in the byte after the checksum.
  static constexpr char kPattern[4] = {'V', '\n', 0x01, 0x00};
  while (journal.bytes.size() < size) journal.bytes += std::string_view(kPattern, 4);
  journal.bytes.resize(size);
  return journal.bytes;
}

// A scripted session of `seconds` played to its end without a journal: its sources and events.
struct PlayedRun {
  ResultSources sources;
  std::unique_ptr<EventList> events = std::make_unique<EventList>();
};

inline PlayedRun PlayRun(uint16_t seconds, uint32_t seed) {
  HeadlessSettings settings;
  settings.exercise_duration = 0;
  settings.dual_task_duration = seconds;
  settings.scripted_start = true;
  settings.remember_movements = true;
  settings.show_scores = true;
  settings.journal = false;
  settings.seed = seed;
  HeadlessSession session(settings);
  for (uint64_t r = 30; r < uint64_t{seconds} * 100; r += 97) {
    session.Schedule({0, r, HeadlessInput::Kind::KeyPress, r % 3 ? '.' : 'n'});
    session.Schedule({0, r + 11, HeadlessInput::Kind::MouseX, static_cast<int32_t>(470 + r % 80)});
  }
  session.Start();
  session.RunToEnd();
  PlayedRun run;
  run.sources = session.experiment().CollectResultSources();
  run.sources.events = nullptr;
  run.sources.host = nullptr;
  run.events->records = session.events().records;
  run.events->count = session.events().count;
  return run;
}

}  // namespace dualtask::test

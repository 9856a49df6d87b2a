#include "recording/journal/journal_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "recording/journal/frame_rows_frame.h"
#include "recording/journal/frame_scan.h"
#include "recording/journal/marker_frames.h"
#include "recording/journal/presented_frames.h"

namespace dualtask::journal {
namespace {

bool Finite(Extended value) {
  return std::isfinite(value);
}

// Why a record is no event a run records; empty when it is one.
std::string EventProblem(const char* raw) {
  EventRecord e;
  // The kind and the time first: the payload is read only as the kind says it is laid out.
  std::memcpy(&e.time, raw + offsetof(EventRecord, time), sizeof e.time);
  std::memcpy(&e.kind, raw + offsetof(EventRecord, kind), sizeof e.kind);
  if (!Finite(e.time) || e.time < 0) return "a time that is no time of a run";
  switch (e.kind) {
    case 'S':
    case 'F': {
      DateTime wall;
      std::memcpy(&wall, raw + offsetof(EventRecord, wall), sizeof wall);
      return std::isfinite(wall) ? "" : "a wall-clock time that is no number";
    }
    case 'K': {
      // A bool holds 0 or 1; any other byte would be read as neither.
      const unsigned char valid =
          static_cast<unsigned char>(raw[offsetof(EventRecord, key) + offsetof(KeyPayload, valid)]);
      return valid <= 1 ? "" : "a key's flag that is neither true nor false";
    }
    case 'E':
    case 'U': {
      TrackingPayload t;
      std::memcpy(&t, raw + offsetof(EventRecord, tracking), sizeof t);
      const bool ok =
          std::isfinite(t.wall_clock) && Finite(t.sum) && Finite(t.abs_sum) && Finite(t.square_sum);
      return ok ? "" : "tracking sums that are no numbers";
    }
    case 'R': {
      DateTime wall;
      std::memcpy(&wall, raw + offsetof(EventRecord, result) + offsetof(ResultPayload, wall_clock),
                  sizeof wall);
      return std::isfinite(wall) ? "" : "a wall-clock time that is no number";
    }
    case '2':
    case 'M':
      return "";
    default:
      return "an event kind no run records";
  }
}

// Why the parameters cannot be those of a run this program played; empty when they can.
std::string SourcesProblem(const ResultSources& s) {
  if (!IsPlainFolderName(s.user_id)) return "its user id is no plain folder name";
  const bool run_tag_ok = s.run_tag.empty() ||
                          (s.run_tag.size() >= 2 && s.run_tag.size() <= 11 && s.run_tag[0] == 'T' &&
                           s.run_tag.find_first_not_of("0123456789", 1) == std::string::npos);
  if (!run_tag_ok) return "its run tag is no run number";
  if (!s.score_tag.empty() && s.score_tag != "DL") return "its score tag is none the program uses";
  return {};
}

// What a journal's name and folder say of its run: "<user>/Journal/<user><run tag>[Trn][DL]-
// <date>-<time>.journal". False when they do not say it in that form.
bool FactsOfName(const std::string& path, ResultSources& sources) {
  const std::filesystem::path file(path);
  const std::filesystem::path folder = file.parent_path();
  if (folder.filename() != std::string(kFolderName)) return false;
  const std::string user = folder.parent_path().filename().string();
  std::string name = file.filename().string();
  const std::size_t suffix = 16 + kFileSuffix.size();  // "-20240101-090007.journal"
  if (user.empty() || !IsPlainFolderName(user) || name.size() < user.size() + suffix ||
      name.compare(0, user.size(), user) != 0 ||
      name.compare(name.size() - kFileSuffix.size(), kFileSuffix.size(), kFileSuffix) != 0) {
    return false;
  }
  std::string_view rest(name);
  rest = rest.substr(user.size(), rest.size() - user.size() - suffix);
  std::string score_tag;
  if (rest.size() >= 2 && rest.substr(rest.size() - 2) == "DL") {
    score_tag = "DL";
    rest.remove_suffix(2);
  }
  const bool training = rest.size() >= 3 && rest.substr(rest.size() - 3) == "Trn";
  if (training) rest.remove_suffix(3);
  const bool run_tag_ok =
      rest.empty() || (rest.size() >= 2 && rest.size() <= 11 && rest[0] == 'T' &&
                       rest.find_first_not_of("0123456789", 1) == std::string_view::npos);
  if (!run_tag_ok) return false;
  sources.user_id = user;
  sources.run_tag = std::string(rest);
  sources.training = training;
  sources.score_tag = score_tag;
  return true;
}

void Refuse(Contents& contents, std::string problem) {
  contents.readable = false;
  contents.problem = std::move(problem);
}

// Rebuilds the damaged or lost header of the journal at `path` into `contents`, and sets `at` to
// the first intact frame after it; false when the journal's name says too little of its run.
// What the header's frame still holds is read line by line where its extent is known: its
// length leads to an intact frame, or the next intact frame ends it.
bool RebuildHeader(std::string_view bytes, FrameScan& scan, const std::string& path,
                   Contents& contents, std::size_t& at) {
  ResultSources named;
  if (path.empty() || !FactsOfName(path, named)) return false;
  const std::size_t first = kMark.size();
  // An intact frame where the header belongs: the header was lost, nothing of it is left.
  std::size_t next = scan.IntactFrame(first).empty() ? std::string_view::npos : first;
  if (next == std::string_view::npos && bytes.size() - first >= 8) {
    const uint64_t end = first + 8 + uint64_t{FrameWord(&bytes[first])};
    if (end == bytes.size() || (end < bytes.size() && !scan.IntactFrame(end).empty())) {
      next = static_cast<std::size_t>(end);
    }
  }
  if (next == std::string_view::npos) {
    next = scan.NextIntactFrame(first);
    if (next == std::string_view::npos) next = bytes.size();
  }
  Contents::RebuiltHeader& rebuilt = contents.header;
  rebuilt.rebuilt = true;
  const std::string_view left =
      next > first + 8 ? bytes.substr(first + 8, next - first - 8) : std::string_view();
  if (!left.empty()) {
    DecodeDamagedHeader(left, contents.sources, contents.log_lines, rebuilt.uncertain,
                        rebuilt.unknown);
    // The frame is counted as skipped; a lost one was never there to skip.
    ++contents.frames_skipped;
  } else {
    std::vector<std::string> ignored;
    ResultSources defaults;
    DecodeDamagedHeader({}, defaults, contents.log_lines, ignored, rebuilt.unknown);
  }
  // The name's facts are certain, whatever the damaged frame says of them; the folder the run
  // wrote to is the one it is recovered into, and needs no header either.
  const char* const certain[] = {"user_id", "run_tag", "training", "score_tag", "program_folder"};
  for (auto* list : {&rebuilt.uncertain, &rebuilt.unknown}) {
    std::erase_if(*list, [&](const std::string& key) {
      return std::find(std::begin(certain), std::end(certain), key) != std::end(certain);
    });
  }
  rebuilt.from_name = {"user_id", "run_tag", "training", "score_tag"};
  contents.sources.user_id = named.user_id;
  contents.sources.run_tag = named.run_tag;
  contents.sources.training = named.training;
  contents.sources.score_tag = named.score_tag;
  at = next;
  return true;
}

}  // namespace

std::string TooLargeProblem(uint64_t size) {
  return "larger than any run journal (" + std::to_string(size) + " bytes; a run writes at most " +
         std::to_string(kMaximumJournalBytes) + ")";
}

bool IsPlainFolderName(std::string_view name) {
  return name != "." && name != ".." && name.size() <= 255 &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

Contents ParseJournal(std::string_view bytes, const std::string& path) {
  Contents contents;
  if (bytes.size() > kMaximumJournalBytes) {
    contents.problem = TooLargeProblem(bytes.size());
    return contents;
  }
  if (bytes.substr(0, kMark.size()) != kMark) {
    contents.problem = "not a run journal";
    return contents;
  }
  FrameScan scan(bytes);
  std::size_t at = kMark.size();
  const std::string_view header = scan.IntactFrame(at);
  std::string problem;
  if (header.empty() || header[0] != kHeaderFrame) {
    if (!RebuildHeader(bytes, scan, path, contents, at)) {
      contents.problem = "its header is missing or damaged";
      return contents;
    }
  } else {
    if (!DecodeHeader(header, contents.sources, contents.log_lines, &problem)) {
      contents.other_layout = problem.find("layout") != std::string::npos;
      contents.problem = problem;
      return contents;
    }
    at += 8 + header.size();
  }
  if (problem = SourcesProblem(contents.sources); !problem.empty()) {
    contents.problem = problem;
    return contents;
  }

  // The events stay where they are in `bytes` until all frames are known good.
  struct Batch {
    uint32_t first;
    uint32_t count;
    const char* records;
  };
  std::vector<Batch> batches;
  RunCounters counters;
  bool have_counters = false;
  uint32_t last_number = 0;
  Extended last_time = 0;
  bool damage_pending = false;  // damage since the last intact batch of events
  const auto frame_place = [&at] { return "the frame at byte " + std::to_string(at) + " holds "; };

  while (at < bytes.size()) {
    const std::string_view payload = scan.IntactFrame(at);
    if (payload.empty()) {
      ++contents.frames_skipped;
      damage_pending = true;
      // Damage within a payload leaves its length right: the next frame is where it says.
      // Otherwise the next intact frame is looked for byte by byte.
      const uint64_t size = bytes.size() - at >= 8 ? FrameWord(&bytes[at]) : 0;
      const uint64_t next = at + 8 + size;
      if (size > 0 && next == bytes.size()) break;
      if (size > 0 && next < bytes.size() && !scan.IntactFrame(next).empty()) {
        at = static_cast<std::size_t>(next);
        continue;
      }
      // Its length is damaged too: the frames up to the next intact one are counted as well.
      const std::size_t found = scan.NextIntactFrame(at);
      // Where the search gave up, what follows is not read, its frames not counted either.
      if (scan.cut_short() == 0) {
        contents.frames_skipped +=
            scan.DamagedLengthsBetween(at, found == std::string_view::npos ? bytes.size() : found);
      }
      at = found;
      if (at == std::string_view::npos) break;
      continue;
    }
    switch (payload[0]) {
      case kHeaderFrame:
        // The header copied once more (a copy of the file's first part) is dropped; another
        // header is no journal a run wrote.
        if (payload == header && !header.empty()) {
          ++contents.headers_duplicated;
          break;
        }
        Refuse(contents, frame_place() + "a second header");
        return contents;
      case kEventsFrame: {
        const uint32_t first = FrameWord(&payload[1]);
        const uint32_t count = FrameWord(&payload[5]);
        // In 64 bits: the last number must stay in the list, whatever the two values are.
        const uint64_t last = uint64_t{first} + count - 1;
        if (first == 0 || count == 0 || last > kMaximumEventCount) {
          Refuse(contents, frame_place() + "events numbered past the list's end");
          return contents;
        }
        const char* records = &payload[9];
        bool fills_gap = false;
        if (first <= last_number) {
          // The same frame twice (a copy of the file's part) is dropped; a frame that comes
          // late is put back where its numbers go (two frames swapped); one that holds events
          // journaled in another frame is no journal a run wrote.
          const std::size_t bytes_of =
              std::size_t{count} * sizeof(EventRecord) + sizeof(RunCounters);
          bool duplicate = false;
          bool overlap = false;
          for (const Batch& batch : batches) {
            if (batch.first == first && batch.count == count &&
                std::memcmp(batch.records, records, bytes_of) == 0) {
              duplicate = true;
            } else if (batch.first <= last && first <= batch.first + batch.count - 1) {
              overlap = true;
            }
          }
          if (overlap || (!duplicate && first == 0)) {
            Refuse(contents, frame_place() + "events that were journaled before");
            return contents;
          }
          if (duplicate) {
            ++contents.frames_duplicated;
            break;
          }
          fills_gap = true;
        }
        for (uint32_t i = 0; i < count; ++i) {
          if (problem = EventProblem(records + std::size_t{i} * sizeof(EventRecord));
              !problem.empty()) {
            Refuse(contents, frame_place() + "an event with " + problem);
            return contents;
          }
        }
        RunCounters frame_counters;
        std::memcpy(&frame_counters, records + std::size_t{count} * sizeof(EventRecord),
                    sizeof frame_counters);
        if (!Finite(frame_counters.inter_error_sum) ||
            !Finite(frame_counters.inter_error_square_sum)) {
          Refuse(contents, frame_place() + "sums that are no numbers");
          return contents;
        }
        if (fills_gap) {
          batches.push_back({first, count, records});
          ++contents.frames_reordered;
          break;
        }
        Extended first_time;
        std::memcpy(&first_time, records + offsetof(EventRecord, time), sizeof first_time);
        if (first != last_number + 1 || damage_pending) {
          contents.lost.push_back(
              {last_number, last_time, true, first_time, first - last_number - 1});
        }
        std::memcpy(
            &last_time,
            records + std::size_t{count - 1} * sizeof(EventRecord) + offsetof(EventRecord, time),
            sizeof last_time);
        batches.push_back({first, count, records});
        counters = frame_counters;
        have_counters = true;
        last_number = static_cast<uint32_t>(last);
        damage_pending = false;
        break;
      }
      case kLogFrame:
        for (std::string& line : DecodeLogPayload(payload)) {
          contents.log_lines.push_back(std::move(line));
        }
        break;
      case kOutputsBegunFrame:
        // The first one counts: a recovery that follows the run's end writes its own only when
        // the run's end did not.
        if (!contents.outputs_begun) {
          if (!DecodeOutputsBegun(payload, contents.begun)) {
            Refuse(contents, frame_place() + "a malformed list of outputs begun");
            return contents;
          }
          contents.outputs_begun = true;
        }
        break;
      case kOutputDoneFrame: {
        OutputDone done;
        if (!DecodeOutputDone(payload, done)) {
          Refuse(contents, frame_place() + "a malformed output record");
          return contents;
        }
        contents.done.push_back(std::move(done));
        break;
      }
      case kOutputPlaceFrame: {
        OutputPlace place;
        if (!DecodeOutputPlace(payload, place)) {
          Refuse(contents, frame_place() + "a malformed output place");
          return contents;
        }
        contents.places.push_back(std::move(place));
        break;
      }
      case kWrittenFrame:
        contents.written = DecodeWritten(payload);
        break;
      case kMarkersFrame:
        if (!DecodeMarkers(payload, contents.sources.markers)) {
          Refuse(contents, frame_place() + "a malformed list of markers");
          return contents;
        }
        break;
      case kPresentedFrame:
        if (!DecodePresented(payload, contents.sources.presented)) {
          Refuse(contents, frame_place() + "a malformed list of presented onsets");
          return contents;
        }
        break;
      case kFrameRowsFrame:
        if (!DecodeFrameRows(payload, contents.sources.presented)) {
          Refuse(contents, frame_place() + "a malformed list of presented frames");
          return contents;
        }
        break;
      case kCompleteFrame:
        contents.complete = true;
        break;
      default:
        break;
    }
    at += 8 + payload.size();
  }
  if (contents.frames_reordered > 0) {
    // Frames put back in order: what is missing is what their numbers still leave out.
    std::sort(batches.begin(), batches.end(),
              [](const Batch& a, const Batch& b) { return a.first < b.first; });
    contents.lost.clear();
    const auto time_of = [](const char* record) {
      Extended time;
      std::memcpy(&time, record + offsetof(EventRecord, time), sizeof time);
      return time;
    };
    uint32_t before = 0;
    Extended before_time = 0;
    for (const Batch& batch : batches) {
      if (batch.first != before + 1) {
        contents.lost.push_back(
            {before, before_time, true, time_of(batch.records), batch.first - before - 1});
      }
      before = batch.first + batch.count - 1;
      before_time = time_of(batch.records + std::size_t{batch.count - 1} * sizeof(EventRecord));
    }
  }
  if (damage_pending) contents.lost.push_back({last_number, last_time, false, 0, 0});
  contents.search_cut_at = scan.cut_short();

  // Numbers only grow and end at 65,535 at most, so the batches fit the list.
  uint32_t count = 0;
  for (const Batch& batch : batches) count += batch.count;
  contents.events.resize(count);
  count = 0;
  for (const Batch& batch : batches) {
    std::memcpy(static_cast<void*>(&contents.events[count]), batch.records,
                std::size_t{batch.count} * sizeof(EventRecord));
    count += batch.count;
  }
  if (contents.header.rebuilt && count == 0) {
    // A rebuilt header with no event after it gives no run to recover.
    Refuse(contents, "its header is missing or damaged, and no intact events follow it");
    return contents;
  }
  if (have_counters) static_cast<RunCounters&>(contents.sources) = counters;
  if (count > 0) contents.last_event_time = contents.events.back().time;
  contents.readable = true;
  return contents;
}

std::unique_ptr<EventList> Contents::MakeEventList() const {
  auto list = std::make_unique<EventList>();
  const std::size_t count = std::min<std::size_t>(events.size(), kMaximumEventCount);
  std::copy(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(count),
            list->records.begin() + 1);
  list->count = static_cast<uint16_t>(count);
  return list;
}

Contents ReadJournal(const std::string& path) {
  Contents contents;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    contents.problem = std::generic_category().message(errno);
    return contents;
  }
  struct stat status {};
  std::string bytes;
  if (::fstat(fd, &status) != 0 || static_cast<uint64_t>(status.st_size) > kMaximumJournalBytes) {
    contents.problem = TooLargeProblem(static_cast<uint64_t>(status.st_size));
    ::close(fd);
    return contents;
  }
  bytes.resize(static_cast<std::size_t>(status.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      contents.problem = std::generic_category().message(errno);
      ::close(fd);
      return contents;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(done);
  return ParseJournal(bytes, path);
}

}  // namespace dualtask::journal

#pragma once

// Reads a run journal without trusting it: every frame's checksum is checked, a damaged frame is
// skipped to the next intact one, and every field is checked against what a run can hold before
// anything is taken from it. A frame that is intact but holds what no run writes (events past the
// list's end, a count that would wrap, a user id that is a path) refuses the whole journal: such a
// file was made by hand or by a fault, and nothing it names is touched.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "recording/event_list.h"
#include "recording/journal/journal_format.h"
#include "recording/result_files.h"

namespace dualtask::journal {

// The largest journal read. The longest run writes every event once (a list's 65,535 of them,
// 4 MiB) in frames of at least one event each (their framing at most 6 MiB more), a marker row
// and a log line for at most every event (about 15 MiB together) and its parameters: a file
// past this is no journal this program wrote, and is refused before it is read.
inline constexpr std::size_t kMaximumJournalBytes = std::size_t{64} << 20;

// Why a file of `size` bytes is refused as too large.
std::string TooLargeProblem(uint64_t size);

// Events missing between two intact stretches of the journal (or after the last one).
struct LostSpan {
  uint32_t after_event = 0;  // the last intact event before the gap (0: none)
  Extended from_time = 0;    // its time
  bool to_known = false;     // an intact event follows the gap
  Extended to_time = 0;      // the first intact event after it
  uint32_t events = 0;       // how many events are missing (0 when unknown: after the last)
};

// What a journal file holds, as far as it is intact.
struct Contents {
  bool readable = false;      // the mark, a header of this build's layout, nothing refused
  bool other_layout = false;  // intact, but written by a build of another layout
  bool complete = false;      // the run's results were written (the 'Z' frame)
  ResultSources sources;      // parameters and the counters after the last journaled event
  std::vector<std::string> log_lines;
  // The intact events in the order recorded, without gaps (event k of the recovered list at
  // [k - 1]). MakeEventList puts them into the list the result files are written from.
  std::vector<EventRecord> events;
  std::unique_ptr<EventList> MakeEventList() const;
  Extended last_event_time = 0;
  // The run's end: what it was about to write, and what it completed.
  bool outputs_begun = false;
  OutputsBegun begun;
  std::vector<OutputDone> done;
  std::vector<OutputPlace> places;        // in the order taken: the last of an output's counts
  std::vector<ResultFileRecord> written;  // an earlier build's ledger of the end ('W')
  // Damage: stretches skipped to the next intact frame, and the events they held.
  uint32_t frames_skipped = 0;
  uint32_t frames_duplicated = 0;  // frames of events found twice, the copy dropped
  uint32_t frames_reordered = 0;   // frames of events found after later ones, put back in order
  std::vector<LostSpan> lost;
  // Where the search for an intact frame gave up (0: it never did): bytes made by hand can make
  // every offset look like a frame, and the search is bounded by the file's size.
  std::size_t search_cut_at = 0;
  // A header that was damaged or lost, rebuilt: the facts the journal's name and folder give
  // (certain), those read from what is left of it (perhaps not the run's), and those not known
  // (the values a run would have without them). Field names as the header has them.
  struct RebuiltHeader {
    bool rebuilt = false;
    std::vector<std::string> from_name;
    std::vector<std::string> uncertain;
    std::vector<std::string> unknown;
  } header;
  uint32_t headers_duplicated = 0;  // the header found again, byte for byte: the copy dropped
  std::string problem;              // why it is not readable
};

// The journal in `bytes`. With the journal's `path`, a damaged or lost header is rebuilt from
// what its name and folder say (the participant, the run tag, training, the score tag) and what
// is left of it; without, such a journal is not readable.
Contents ParseJournal(std::string_view bytes, const std::string& path = {});
// The journal at `path`; a file that cannot be read, or is too large to be one, is not readable.
Contents ReadJournal(const std::string& path);

// The user id a journal may name: one plain folder name (or empty), so that the files it leads
// to stay inside the program folder.
bool IsPlainFolderName(std::string_view name);

}  // namespace dualtask::journal

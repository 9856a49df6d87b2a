#pragma once

// The run journal's file format. A journal starts with an 8-byte mark and holds frames:
//   u32 payload length, u32 CRC-32 of the payload, payload (its first byte the frame's type).
// Frames: 'H' the run's parameters and the log lines at its start (text, "key=value" lines),
// 'E' a batch of events with the counters after the last of them, 'L' log lines added during the
// run, 'W' what became of each result file when not all could be written at the run's end, 'Z' the
// run's results are safely on disk. A frame cut short or damaged by a crash ends the
// journal: everything before it is kept. Events and counters are stored as this build lays them
// out in memory; the header names the layout, and a journal of another layout is refused.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "recording/event_list.h"
#include "recording/result_files.h"

namespace dualtask::journal {

inline constexpr std::string_view kMark = "DTJRNL01";
inline constexpr char kHeaderFrame = 'H';
inline constexpr char kEventsFrame = 'E';
inline constexpr char kLogFrame = 'L';
inline constexpr char kCompleteFrame = 'Z';
inline constexpr char kWrittenFrame = 'W';
inline constexpr std::string_view kFileSuffix = ".journal";
inline constexpr std::string_view kFolderName = "Journal";

// The run's counters as the result files read them, after a given event.
struct Counters {
  int32_t trials_done = 0;
  int32_t memory_errors = 0;
  int32_t hit_count = 0;
  int32_t false_alarm_count = 0;
  int32_t correct_rejection_count = 0;
  int32_t incorrect_count = 0;
  int32_t missing_count = 0;
  int32_t unclassified_count = 0;
  int32_t final_score = 0;
  uint32_t tracking_errors = 0;
  Extended inter_error_sum = 0;
  Extended inter_error_square_sum = 0;
};

uint32_t Crc32(const void* data, std::size_t size);

// Appends one frame (length, checksum, payload) to `out`.
void AppendFrame(std::string& out, std::string_view payload);

// The 'H' payload: the type byte, then the sources' parameters (not the counters, the events, the
// time of writing or the host) and the log lines.
std::string EncodeHeader(const ResultSources& sources, const std::vector<std::string>& log_lines);
// False when the payload is no header of this build's layout.
bool DecodeHeader(std::string_view payload, ResultSources& sources,
                  std::vector<std::string>& log_lines);

// The 'L' payload: the type byte, then the lines, each ending in "\n" (a line's own "\n" and "\\"
// are escaped).
void AppendLogPayload(std::string& payload, std::string_view line);
std::vector<std::string> DecodeLogPayload(std::string_view payload);

// The 'W' payload: what became of the result files at the run's end (written when they were not
// all complete), one line per file: complete (0 or 1), existed (0 or 1), size before, path.
std::string EncodeWritten(const std::vector<ResultFileRecord>& files);
std::vector<ResultFileRecord> DecodeWritten(std::string_view payload);

// The sources copied into the counters' places.
void ApplyCounters(const Counters& counters, ResultSources& sources);

}  // namespace dualtask::journal

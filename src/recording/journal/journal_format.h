#pragma once

// The run journal's file format. A journal starts with an 8-byte mark and holds frames:
//   u32 payload length, u32 CRC-32 of the payload, payload (its first byte the frame's type).
// Frames: 'H' the run's parameters and the log lines at its start (text, "key=value" lines),
// 'E' a batch of events with the counters after the last of them, 'L' log lines added during the
// run, 'P' the outputs the run's end is about to write (each file's size before its block, and
// the time of writing), 'O' one output complete on the disk (its size and checksum), 'Z' the
// run's results are safely on disk. Journals of earlier builds may hold 'W' (what became of each
// result file when not all could be written); it is still read. A damaged frame is skipped: the
// reader goes on at the next intact one. Events and counters are stored as this build lays them
// out in memory; the header names the layout, and a journal of another layout is refused.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "recording/checksum.h"
#include "recording/event_list.h"
#include "recording/result_files.h"

namespace dualtask::journal {

inline constexpr std::string_view kMark = "DTJRNL01";
inline constexpr char kHeaderFrame = 'H';
inline constexpr char kEventsFrame = 'E';
inline constexpr char kLogFrame = 'L';
inline constexpr char kCompleteFrame = 'Z';
inline constexpr char kWrittenFrame = 'W';
inline constexpr char kOutputsBegunFrame = 'P';
inline constexpr char kOutputDoneFrame = 'O';
inline constexpr char kOutputPlaceFrame = 'C';
inline constexpr std::string_view kFileSuffix = ".journal";
inline constexpr std::string_view kFolderName = "Journal";

// The frames' checksum (recording/checksum.h).
using dualtask::Crc32;

// The 32-bit word at `p` as the writer laid it out: a frame's length and checksum, an events
// frame's first number and count. `p` need not be aligned.
inline uint32_t FrameWord(const char* p) {
  uint32_t value;
  std::memcpy(&value, p, 4);
  return value;
}

// A text as one line of a frame: "\\", "\n" and "\r" escaped; Unescape undoes it.
std::string Escape(std::string_view text);
std::string Unescape(std::string_view text);

// Appends one frame (length, checksum, payload) to `out`.
void AppendFrame(std::string& out, std::string_view payload);

// The 'H' payload: the type byte, then the sources' parameters (not the counters, the events, the
// time of writing or the host) and the log lines.
std::string EncodeHeader(const ResultSources& sources, const std::vector<std::string>& log_lines);
// False when the payload is no header of this build's layout.
// A field that is no number of its type's range (or no finite number) makes the header unreadable
// too; `problem`, when given, says which.
bool DecodeHeader(std::string_view payload, ResultSources& sources,
                  std::vector<std::string>& log_lines, std::string* problem = nullptr);

// What a header that failed its checksum still gives, line by line: each field whose line reads
// as a value of its kind is set, and named in `read`; the others keep their values and are named
// in `unread`. The log lines that are whole are added. Nothing says a value read is the one the
// run wrote: the damage may lie within it.
void DecodeDamagedHeader(std::string_view payload, ResultSources& sources,
                         std::vector<std::string>& log_lines, std::vector<std::string>& read,
                         std::vector<std::string>& unread);

// The 'L' payload: the type byte, then the lines, each ending in "\n" (a line's own "\n" and "\\"
// are escaped).
void AppendLogPayload(std::string& payload, std::string_view line);
std::vector<std::string> DecodeLogPayload(std::string_view payload);

// The 'W' payload: what became of the result files at the run's end (written when they were not
// all complete), one line per file: complete (0 or 1), existed (0 or 1), size before, path.
std::string EncodeWritten(const std::vector<ResultFileRecord>& files);
std::vector<ResultFileRecord> DecodeWritten(std::string_view payload);

// What the run's end is about to write. Files are named by their path below the program folder,
// the other outputs by their own names. `now` is the time of writing the files give, so that a
// recovery makes the very bytes the run's end was making.
struct OutputBegun {
  std::string name;
  bool existed = false;     // the file was there before (its block is appended)
  uint64_t start_size = 0;  // its size before the block
};
struct OutputsBegun {
  DateTime now = 0;
  std::vector<OutputBegun> outputs;
};
std::string EncodeOutputsBegun(const OutputsBegun& plan);
// False when the payload is malformed (a number out of range, a line without a name).
bool DecodeOutputsBegun(std::string_view payload, OutputsBegun& plan);

// One output complete on the disk: a file's block is the bytes [start_size, end_size) with that
// checksum; an output that is no file has sizes and checksum 0.
struct OutputDone {
  std::string name;
  uint64_t start_size = 0;
  uint64_t end_size = 0;
  uint32_t crc = 0;
};
std::string EncodeOutputDone(const OutputDone& done);
bool DecodeOutputDone(std::string_view payload, OutputDone& done);

// An output made after the result files is about to take a place of its own: the dataset's run
// index. Recorded before it is taken, so that a recovery finds the run there and completes it
// instead of adding it again under the next index.
struct OutputPlace {
  std::string name;
  uint32_t place = 0;  // 1 and up
};
std::string EncodeOutputPlace(const OutputPlace& place);
bool DecodeOutputPlace(std::string_view payload, OutputPlace& place);

}  // namespace dualtask::journal

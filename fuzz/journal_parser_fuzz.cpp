// Fuzz target: any bytes through the run journal's reader, so that a damaged or hand-made journal
// can neither read nor write out of bounds, nor make the reader hand on what no run records.
//
// Random bytes seldom carry a valid checksum, and then only the damage path is tried. An input
// whose first byte is odd has its frames' checksums made right before it is read, so that the
// mutations reach the checks of the fields themselves.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "recording/journal/journal_reader.h"

namespace {

void RepairChecksums(std::string& bytes) {
  using dualtask::journal::kMark;
  std::size_t at = kMark.size();
  while (at + 8 <= bytes.size()) {
    uint32_t size;
    std::memcpy(&size, &bytes[at], 4);
    if (size == 0 || size > bytes.size() - at - 8) return;
    const uint32_t crc = dualtask::journal::Crc32(&bytes[at + 8], size);
    std::memcpy(&bytes[at + 4], &crc, 4);
    at += 8 + size;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 1) != 0) RepairChecksums(bytes);
  const dualtask::journal::Contents contents = dualtask::journal::ParseJournal(bytes);
  if (!contents.readable) return 0;
  if (contents.events.size() > dualtask::kMaximumEventCount) __builtin_trap();
  for (const dualtask::EventRecord& event : contents.events) {
    if (!std::isfinite(event.time)) __builtin_trap();
    if (event.kind == '\0' || std::strchr("SF2KMREU", event.kind) == nullptr) __builtin_trap();
  }
  if (!dualtask::journal::IsPlainFolderName(contents.sources.user_id)) __builtin_trap();
  for (const dualtask::journal::OutputDone& done : contents.done) {
    if (done.start_size > done.end_size) __builtin_trap();
  }
  return 0;
}

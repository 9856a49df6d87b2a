#pragma once

// What a journal's damage cost a recovery, in the words of the recovered log and the tool's
// output.

#include <string>

#include "recording/journal/journal_reader.h"

namespace dualtask::journal {

// A time of the run in seconds to the millisecond: "4.542".
std::string RunSeconds(Extended value);

// The damage in sentences (frames skipped, copies dropped, frames put back, spans lost, where the
// search gave up); empty without damage.
std::string DamageText(const Contents& contents);

// One line that counts what was recovered, skipped and lost, damaged or not:
// "Counted: 120 events recovered; 3 damaged frames skipped; 75 events lost." Events after the
// last intact one cannot be counted: "...; any events after 4.542 s lost."
std::string RecoveryCountsLine(const Contents& contents);

}  // namespace dualtask::journal

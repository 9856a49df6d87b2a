#pragma once

// The journal's record of a run's presented probe onsets, written once at the run's end before
// its outputs are begun, so that a recovery after a crash while they were written makes the same
// dataset as the end would have. One 'V' frame:
//   V<presented 0|1> <run start, CLOCK_MONOTONIC ns>\n<why refresh onsets, escaped>\n
//   <refresh onset> <onset> <digit> <target MSC> <MSC> <UST ns> <late> <mode>\n ...
// Times are exact hexadecimal floating values; the mode is the rest of the line.

#include <string>
#include <string_view>

#include "recording/presented_onsets.h"

namespace dualtask::journal {

inline constexpr char kPresentedFrame = 'V';

std::string EncodePresented(const PresentedOnsets& onsets);
// False when the payload is malformed; `onsets` is then unchanged.
bool DecodePresented(std::string_view payload, PresentedOnsets& onsets);

}  // namespace dualtask::journal

#pragma once

// The journal's record of a presented run's frames (its frames table), written at the run's end
// right after the presented onsets, so that a recovery writes the same table. One 'F' frame:
//   F<frames not kept>\n
//   <serial> <changes> <mode> <target MSC> <MSC> <UST ns> <handed over ns> <late> <run time>\n ...
// The changes are FrameChange bits, the mode the Present protocol's number, the run time an exact
// hexadecimal floating value.

#include <string>
#include <string_view>

#include "recording/presented_onsets.h"

namespace dualtask::journal {

inline constexpr char kFrameRowsFrame = 'F';

std::string EncodeFrameRows(const PresentedOnsets& onsets);
// False when the payload is malformed; `onsets` is then unchanged. Read after the run's presented
// onsets (which replace the whole record).
bool DecodeFrameRows(std::string_view payload, PresentedOnsets& onsets);

}  // namespace dualtask::journal

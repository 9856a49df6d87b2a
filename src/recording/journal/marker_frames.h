#pragma once

// The journal's record of the markers sent to a recorder, so that a recovered run gets the same
// event file as a run that ended normally. One 'M' frame holds a part of the session ("run", or
// "exercise" for the exercise run before it), the marker output, and the markers that settled
// since the last frame of that part:
//   M<part>\n<output, escaped>\n
//   <code> <sent> <onset> <written> <monotonic> <delay> <what> <fault>\n ...
// Times are exact hexadecimal floating values; `what` is a word; the fault is the rest of the
// line ("-" for none).

#include <string>
#include <string_view>
#include <vector>

#include "recording/run_markers.h"

namespace dualtask::journal {

inline constexpr char kMarkersFrame = 'M';

std::string EncodeMarkers(bool exercise, std::string_view output,
                          const std::vector<MarkerRow>& rows);
// Adds the frame's markers to `markers` (its exercise rows, or its rows and not-sent count).
// False when the payload is malformed; `markers` is then unchanged.
bool DecodeMarkers(std::string_view payload, RunMarkers& markers);

}  // namespace dualtask::journal

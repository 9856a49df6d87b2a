#pragma once

#include <string>
#include <string_view>

namespace dualtask {

// The stored user id as the session uses it. A whole-number id is written in decimal with one
// leading "0" below 10 (7 and 007 give 07); any other text stays as it is.
//
// The id then becomes a folder below the program folder and the start of file names in it, so it
// must never name another place: each path separator ("/" or "\") and control character becomes
// "_", and an id made of dots only ("." or "..") has its dots replaced by "_" as well. Ordinary
// ids (07, 12, P3, ab, "Jan de Vries") are kept exactly.
std::string NormaliseUserId(std::string_view text);

}  // namespace dualtask

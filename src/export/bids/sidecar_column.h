#pragma once

// What the dataset's tables share: their times' precision and how a sidecar describes a column.

#include <string_view>

#include "export/bids/json_text.h"

namespace dualtask::bids {

// Times keep microseconds: the timer's own resolution is far finer than any display event.
inline constexpr int kTimeDecimals = 6;

// A column's description in a table's sidecar: its long name, what it holds and its unit (none
// when empty).
JsonValue Column(std::string_view long_name, std::string_view description,
                 std::string_view units = {});

}  // namespace dualtask::bids

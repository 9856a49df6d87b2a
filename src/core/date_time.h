#pragma once

namespace dualtask {

// A wall-clock date-time: days since 1899-12-30, the local time of day as the fraction.
using DateTime = double;

}  // namespace dualtask

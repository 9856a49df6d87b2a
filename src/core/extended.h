#pragma once

namespace dualtask {

// The 80-bit extended type of the timing and tracking arithmetic. On x86-64 with GCC and Clang
// `long double` is the x87 extended format with a 64-bit mantissa.
using Extended = long double;

}  // namespace dualtask

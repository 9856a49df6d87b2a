#pragma once

#include <string>
#include <string_view>

namespace dualtask::screens {

// Lambda and gain are shown and typed in the system's number format: the decimal separator of the
// process's LC_NUMERIC locale (Qt sets it from the environment when the application starts).

// General format with at most 15 significant digits: "2.5", "1", "1E20", "1E-5".
std::string FloatToText(double value);
// Blanks around the number, an optional sign, digits with at most one decimal separator and an
// optional exponent. Anything else throws ConvertError "'<text>' is not a valid floating point
// value".
double TextToFloat(std::string_view text);

}  // namespace dualtask::screens

#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dualtask::screens {

// The operator dialog's "name=value" start arguments (trackingtaskwidth=600, duration=120): the
// value of the last argument whose name matches, in any case, or default_value when none does.
// The value is read as the program's integers are (hexadecimal with "$") and kept to 16 bits;
// throws ConvertError for one that is no number.
uint16_t ReadArgumentValue(const std::vector<std::string>& arguments, const std::string& name,
                           uint16_t default_value);

}  // namespace dualtask::screens

/*
 * Checks how a number given as name=value among the arguments is found, converted and cut to 16
 * bits, and when a value that cannot be converted raises an error.
 */
#include "screens/argument_value.h"

#include <gtest/gtest.h>

#include "core/integer_text.h"

namespace dualtask::screens {
namespace {

TEST(ReadArgumentValue, TakesTheLastMatchAsAWord) {
  struct Case {
    std::vector<std::string> arguments;
    uint16_t expected;
  };
  // 65636 - 65536 = 100, -1 wraps to 65535 and $10 is read as hexadecimal; without a matching name
  // the default 580 comes back.
  const std::vector<Case> cases = {
      {{}, 580},
      {{"t", "3", "QAV"}, 580},
      {{"TrackingTaskWidth=600"}, 600},
      {{"trackingtaskwidth=600", "trackingtaskwidth=640"}, 640},
      {{"trackingtaskwidth=$10"}, 16},
      {{"trackingtaskwidth=65636"}, 100},
      {{"trackingtaskwidth=-1"}, 65535},
      {{"trackingtaskwidth = 600"}, 580},  // the name keeps its blank and does not match
      {{"duration=10", "width=3"}, 580},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadArgumentValue(c.arguments, "trackingtaskwidth", 580), c.expected)
        << ::testing::PrintToString(c.arguments);
  }
}

TEST(ReadArgumentValue, AValueThatIsNoNumberIsRefusedOnlyWhenItsNameMatches) {
  // The bad duration comes first, yet a search for the other name passes over it without
  // converting.
  const std::vector<std::string> arguments = {"duration=ten", "trackingtaskwidth=600"};
  EXPECT_EQ(ReadArgumentValue(arguments, "trackingtaskwidth", 580), 600);
  EXPECT_THROW(ReadArgumentValue(arguments, "duration", 600), ConvertError);
}

}  // namespace
}  // namespace dualtask::screens

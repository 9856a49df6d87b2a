/*
 * Checks the integer parser from both sides: a table pins which texts TryStrToInt accepts and with
 * what value, and a second test pins the message StrToInt throws for a text it can't convert.
 */
#include "core/integer_text.h"

#include <gtest/gtest.h>

namespace dualtask {
namespace {

struct IntegerCase {
  const char* text;
  // Empty means the text must be refused, which keeps a refusal distinct from a parsed 0.
  std::optional<int32_t> value;
};

TEST(IntegerText, ParsesTheCommandLineSyntax) {
  // Hex may fill all 32 bits and is read as two's complement, so $FFFFFFFF gives -1, while decimal
  // 2147483648 is one past the maximum and refused. Leading spaces are skipped; a leading tab or
  // trailing space is not.
  const IntegerCase cases[] = {{"3", 3},
                               {"  42", 42},
                               {"-2", -2},
                               {"+7", 7},
                               {"007", 7},
                               {"$1F", 31},
                               {"x1f", 31},
                               {"X1F", 31},
                               {"0x10", 16},
                               {"0X10", 16},
                               {"-$10", -16},
                               {"2147483647", 2147483647},
                               {"-2147483648", INT32_MIN},
                               {"$FFFFFFFF", -1},
                               {"abc", std::nullopt},
                               {"", std::nullopt},
                               {" ", std::nullopt},
                               {"12 ", std::nullopt},
                               {"1.5", std::nullopt},
                               {"2147483648", std::nullopt},
                               {"$100000000", std::nullopt},
                               {"0x", std::nullopt},
                               {"$", std::nullopt},
                               {"-", std::nullopt},
                               {"\t5", std::nullopt},
                               {"1e3", std::nullopt},
                               {"$G", std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(TryStrToInt(c.text), c.value) << "text: '" << c.text << "'";
  }
}

TEST(IntegerText, ConversionErrorQuotesTheText) {
  try {
    StrToInt("abc");
    // Without this, a call that returns normally would let the test pass.
    FAIL() << "no error";
  } catch (const ConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
  }
}

}  // namespace
}  // namespace dualtask

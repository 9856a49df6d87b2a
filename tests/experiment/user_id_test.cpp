#include "experiment/user_id.h"

#include <gtest/gtest.h>

#include <string>

namespace dualtask {
namespace {

struct UserIdCase {
  std::string stored;
  std::string expected;
};

TEST(UserIdTest, NumbersAreWrittenInDecimalWithOneLeadingZeroBelowTen) {
  const UserIdCase cases[] = {
      {"7", "07"},   {"007", "07"},  {"12", "12"},  {"  9", "09"}, {"0", "00"},
      {"$1F", "31"}, {"0x0A", "10"}, {"-3", "0-3"}, {"+42", "42"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormaliseUserId(c.stored), c.expected) << c.stored;
}

TEST(UserIdTest, OrdinaryTextIsKeptExactly) {
  for (const std::string id :
       {"P3", "ab", "", "Jan de Vries", "pp-12_b", "a.b", "..a", "7a", "C:data"}) {
    EXPECT_EQ(NormaliseUserId(id), id);
  }
}

// The id becomes a folder below the program folder and the start of file names in it; none of
// these may leave that folder or name the folder itself or its parent.
TEST(UserIdTest, IdsThatCouldNameAnotherPlaceAreMadeSafe) {
  const UserIdCase cases[] = {
      {"../x", ".._x"},
      {"..", "__"},
      {".", "_"},
      {"...", "___"},
      {"/etc", "_etc"},
      {"a/b", "a_b"},
      {"..\\..\\x", ".._.._x"},
      {"a\tb", "a_b"},
      {std::string("a\0b", 3), "a_b"},
      {"line\nbreak", "line_break"},
      {"del\x7f", "del_"},
  };
  for (const auto& c : cases) {
    const std::string safe = NormaliseUserId(c.stored);
    EXPECT_EQ(safe, c.expected) << c.stored;
    EXPECT_EQ(safe.find('/'), std::string::npos);
    EXPECT_NE(safe, ".");
    EXPECT_NE(safe, "..");
  }
}

}  // namespace
}  // namespace dualtask

#include "base/leading_number.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

TEST(ReadLeadingNumber, ReadsAsStrtolWithinTheWidth) {
  struct Case {
    const char* text;
    size_t width;
    long expected;
  } cases[] = {
      {"20240312", 4, 2024},       // a timestamp's year
      {"20240312", 2, 20},         // its first two digits only
      {"0930", 4, 930},            // leading zeros
      {"12", 4, 12},               // the text ends inside the field
      {"", 4, 0},                  // no digits at all
      {"2a24", 4, 2},              // digits up to the first other byte
      {"x123", 4, 0},              // none before it
      {" 12", 3, 12},              // white space skipped
      {"-5", 2, -5},               // a sign
      {"+7", 2, 7},
      {"007", 0, 0},               // an empty field
      {"9999999999999999999999", 22, LONG_MAX},  // saturated beyond any long
      {"-9999999999999999999999", 23, LONG_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, readLeadingNumber(c.text, c.width)) << '"' << c.text << "\" " << c.width;
  }
  // Fields of digits as wide as a long holds and one digit wider, whatever
  // the width of long on the machine (64 or 32 bits): read exactly, or
  // saturated as strtol saturates, never wrapped around.
  const int widest = std::numeric_limits<long>::digits10;
  for (int digits = widest - 1; digits <= widest + 2; ++digits) {
    for (char digit : {'1', '9'}) {
      const std::string text(static_cast<size_t>(digits), digit);
      EXPECT_EQ(strtol(text.c_str(), nullptr, 10), readLeadingNumber(text.c_str(), text.size()))
          << text;
    }
  }
  EXPECT_EQ(42, readLeadingNumber(std::string(" 42 days")));
}

}  // namespace

#include "base/leading_number.h"

#include <gtest/gtest.h>

#include <climits>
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
      {"123456789012345678", 18, 123456789012345678},  // the widest field read digit by digit
      {"9999999999999999999999", 22, LONG_MAX},        // saturated beyond it
      {"-9999999999999999999999", 23, LONG_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, readLeadingNumber(c.text, c.width)) << '"' << c.text << "\" " << c.width;
  }
  EXPECT_EQ(42, readLeadingNumber(std::string(" 42 days")));
}

}  // namespace

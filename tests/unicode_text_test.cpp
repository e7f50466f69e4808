/*
 * Tests the UTF-8 decoder, encoder and white space check against fixed tables of bytes and code
 * points, each failure printing the input bytes in hex.
 */
#include "base/unicode_text.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

// Every malformed input in the table (cut short, stray continuation byte, overlong, surrogate, too
// large, bad lead byte) must give kNotUtf8 with a length of 1. A caller can then step over one
// byte and try again.
TEST(ReadUtf8Character, WellFormedAndNot) {
  struct Case {
    std::string bytes;
    uint32_t point;
    size_t length;
  } cases[] = {
      {"A", 'A', 1},
      {"\xC3\xA5", 0xE5, 2},
      {"\xE2\x80\x99", 0x2019, 3},
      {"\xF0\x9F\x93\xBA", 0x1F4FA, 4},
      {"\xC3", kNotUtf8, 1},              // cut
      {"\xA5", kNotUtf8, 1},              // a stray continuation byte
      {"\xC0\xAF", kNotUtf8, 1},          // overlong
      {"\xE0\x80\xAF", kNotUtf8, 1},      // overlong
      {"\xED\xA0\x80", kNotUtf8, 1},      // a surrogate
      {"\xF4\x90\x80\x80", kNotUtf8, 1},  // beyond U+10FFFF
      {"\xC3" "a", kNotUtf8, 1},
      {"\xFF", kNotUtf8, 1},
  };
  for (const Case& c : cases) {
    // Starts at 0, so a decoder that never sets the length fails the length check for every case.
    size_t length = 0;
    EXPECT_EQ(c.point, readUtf8Character(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                         c.bytes.size(), &length))
        << hexBytes(c.bytes);
    EXPECT_EQ(c.length, length) << hexBytes(c.bytes);
  }
}

TEST(PutUtf8Character, EveryLength) {
  struct Case {
    uint32_t point;
    const char* bytes;
  } cases[] = {
      {'A', "A"}, {0xE5, "\xC3\xA5"}, {0x2019, "\xE2\x80\x99"}, {0x1F4FA, "\xF0\x9F\x93\xBA"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    // Four bytes hold every case, U+10FFFF included. The buffer has no terminator, so the compared
    // string is cut at the returned length.
    char out[4];
    size_t length = putUtf8Character(c.point, out);
    EXPECT_EQ(hexBytes(c.bytes), hexBytes(std::string(out, length))) << c.point;
  }
}

TEST(IsUnicodeWhiteSpace, Characters) {
  for (uint32_t point : {0x20u, 0x09u, 0x0Au, 0x0Du, 0x85u, 0xA0u, 0x2003u, 0x202Fu, 0x3000u}) {
    EXPECT_TRUE(isUnicodeWhiteSpace(point)) << point;
  }
  for (uint32_t point : {0x41u, 0x00u, 0x7Fu, 0xADu, 0x200Bu, 0x2019u, 0xFEFFu}) {
    EXPECT_FALSE(isUnicodeWhiteSpace(point)) << point;
  }
}

}  // namespace

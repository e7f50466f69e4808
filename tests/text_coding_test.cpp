#include "epgdb/text_coding.h"

#include <gtest/gtest.h>

#include <utf8proc.h>

#include <cstdlib>
#include <string>

#include "base/unicode_text.h"
#include "test_support.h"

namespace {

TEST(EncodeText, DefaultCodingIsOneByteACharacter) {
  struct Case {
    const char* text;  // UTF-8
    const char* stored;
  } cases[] = {
      // The byte table's own letters, exactly as before.
      {"R\xC3\xA5" "d \xC3\xA4r \xC3\xB6" "ver", "R\xE5" "d \xE4r \xF6ver"},
      {"\xC3\x89t\xC3\xA9 \xC3\x9F \xC3\xA7 \xC3\xB1 \xC3\xB8", "\xC9t\xE9 \xDF \xE7 \xF1 \xF8"},
      {"\xC2\xBB" "5\xC2\xB0\xC2\xAB", "\xBB" "5\xB0\xAB"},
      // Typographic punctuation as typed on a plain keyboard.
      {"Let\xE2\x80\x99s \xE2\x80\x98x\xE2\x80\x99", "Let's 'x'"},
      {"\xE2\x80\x9C" "a\xE2\x80\x9D \xE2\x80\x9E" "b\xE2\x80\x9C", "\"a\" \"b\""},
      {"1\xE2\x80\x93" "2 \xE2\x80\x94 x\xE2\x80\xA6 \xE2\x80\xA2 y", "1-2 - x... - y"},
      {"a\xC2\xA0" "b\xE2\x80\x83" "c", "a b c"},
      // Marked letters outside the table as their base letter.
      {"\xC5\xBD" "algiris \xC4\x97 \xC5\xA1" "ak\xC4\x97", "Zalgiris e sake"},
      {"\xC5\x81\xC3\xB3" "d\xC5\xBA \xC4\x90" "akovo \xC4\xB1", "L\xF3" "dz Dakovo i"},
      {"e\xCC\x81", "\xE9"},  // e and a combining accent: é
      {"A\xCC\x8Angstr\xC3\xB6m", "\xC5ngstr\xF6m"},  // a mark after a table letter
      {"\xEF\xAC\x81" "lm", "film"},
      // Anything else is '?'.
      {"\xCE\x95\xCE\xB9\xCE\xB4\xCE\xAE\xCF\x83\xCE\xB5\xCE\xB9\xCF\x82", "????????"},
      {"\xD0\x9D\xD0\xBE\xD0\xB2\xD0\xBE\xD1\x81\xD1\x82\xD0\xB8", "???????"},
      {"\xE2\x82\xAC \xF0\x9F\x93\xBA", "? ?"},
      // No control byte is ever stored; bytes that are not UTF-8 are read
      // as ISO 8859-1.
      {"a\nb\tc\x01" "d\x7F", "a b c?d?"},
      {"Caf\xE9 \x81", "Caf\xE9 ?"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hexBytes(c.stored), hexBytes(encodeText(c.text, TextCoding::kSingleByte)))
        << c.text;
  }
}

// The default coding leaves texts without a character from U+0300 on
// uncomposed, which holds only if every character below it is in composed
// form already, alone and next to any other: checked here against the
// library's own composition.
TEST(EncodeText, CharactersBelowTheMarksAreComposedAlready) {
  auto composedForm = [](const std::string& text) {
    utf8proc_uint8_t* result = nullptr;
    utf8proc_ssize_t length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                     static_cast<utf8proc_ssize_t>(text.size()), &result,
                     static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    std::string form = length < 0 ? "(not well-formed)"
                                  : std::string(reinterpret_cast<const char*>(result),
                                                static_cast<size_t>(length));
    free(result);
    return form;
  };
  std::string all;
  for (uint32_t point = 0x20; point < 0x300; ++point) {
    if (point >= 0x7F && point < 0xA0) continue;
    char bytes[4];
    std::string one(bytes, putUtf8Character(point, bytes));
    EXPECT_EQ(one, composedForm(one)) << std::hex << point;
    all += one;
  }
  EXPECT_EQ(all, composedForm(all));
}

TEST(EncodeText, Utf8CodingKeepsEveryScript) {
  struct Case {
    const char* text;
    const char* stored;
  } cases[] = {
      {"\xC5\xBD" "algiris", "\xC5\xBD" "algiris"},
      {"\xCE\x95\xCE\xB9\xCE\xB4\xCE\xAE\xCF\x83\xCE\xB5\xCE\xB9\xCF\x82",
       "\xCE\x95\xCE\xB9\xCE\xB4\xCE\xAE\xCF\x83\xCE\xB5\xCE\xB9\xCF\x82"},
      {"Let\xE2\x80\x99s \xF0\x9F\x93\xBA", "Let\xE2\x80\x99s \xF0\x9F\x93\xBA"},
      {"a\nb\x01", "a b?"},
      {"Caf\xE9", "Caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hexBytes(c.stored), hexBytes(encodeText(c.text, TextCoding::kUtf8))) << c.text;
  }
}

TEST(CharacterBoundary, CutsNeverFallInsideACharacter) {
  const std::string greek = "\xCE\x95\xCE\xB9\xCE\xB4";  // 2 bytes a letter
  const std::string mixed = "a\xE2\x80\x99" "b";          // 1, 3, 1
  struct Case {
    const std::string* text;
    size_t begin;
    size_t limit;
    TextCoding coding;
    size_t kept;
  } cases[] = {
      {&greek, 0, 6, TextCoding::kUtf8, 6},   {&greek, 0, 5, TextCoding::kUtf8, 4},
      {&greek, 0, 1, TextCoding::kUtf8, 0},   {&greek, 2, 3, TextCoding::kUtf8, 2},
      {&mixed, 0, 2, TextCoding::kUtf8, 1},   {&mixed, 0, 3, TextCoding::kUtf8, 1},
      {&mixed, 0, 4, TextCoding::kUtf8, 4},   {&mixed, 1, 3, TextCoding::kUtf8, 3},
      {&greek, 0, 5, TextCoding::kSingleByte, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.kept, characterBoundary(*c.text, c.begin, c.limit, c.coding))
        << hexBytes(*c.text) << " from " << c.begin << " at most " << c.limit;
  }
}

TEST(ReadTextCoding, Values) {
  struct Case {
    const char* value;
    bool known;
    TextCoding coding;
  } cases[] = {
      {"utf-8", true, TextCoding::kUtf8},        {"UTF8", true, TextCoding::kUtf8},
      {"utf_8", true, TextCoding::kUtf8},        {"", true, TextCoding::kSingleByte},
      {"latin1", false, TextCoding::kUtf8},      {"utf-16", false, TextCoding::kUtf8},
  };
  for (const Case& c : cases) {
    TextCoding coding = TextCoding::kUtf8;
    EXPECT_EQ(c.known, readTextCoding(c.value, &coding)) << c.value;
    EXPECT_EQ(static_cast<int>(c.coding), static_cast<int>(coding)) << c.value;
  }
  EXPECT_EQ(0x05, tableSelectorFor(TextCoding::kSingleByte));
  EXPECT_EQ(0x15, tableSelectorFor(TextCoding::kUtf8));
}

}  // namespace

/*
 * Checks how a page's charset is resolved, from a bare label or from meta tags in the page head,
 * into a PageCharset. A negative singleByte there stands for UTF-8, and any other value is an
 * index into kSingleByteCharsets. Also checks the per-byte character lookups for Windows-1252 and
 * for the table of a single-byte charset.
 */
#include "guide/page_charset.h"

#include <gtest/gtest.h>

#include <string>

#include "guide/page_text_tables.h"
#include "test_support.h"

namespace {

TEST(FindPageCharset, Labels) {
  struct Case {
    const char* label;
    bool known;
    const char* name;  // the charset's own name, "utf8" for UTF-8
  } cases[] = {
      {"utf-8", true, "utf8"},          {"UTF8", true, "utf8"},
      {"ISO-8859-1", true, "windows1252"}, {"latin1", true, "windows1252"},
      {"us-ascii", true, "windows1252"},  {"iso_8859-15", true, "iso885915"},
      {"Windows-1257", true, "windows1257"}, {"koi8-u", true, "koi8u"},
      {"ISO8859-7", true, "iso88597"},   {"shift_jis", false, ""},
      {"", false, ""},                   {"utf-16", false, ""},
  };
  for (const Case& c : cases) {
    PageCharset charset;
    // Set to -2 beforehand so that an unknown label can be shown to leave the result untouched.
    charset.singleByte = -2;
    EXPECT_EQ(c.known, findPageCharset(c.label, &charset)) << c.label;
    if (!c.known) {
      EXPECT_EQ(-2, charset.singleByte) << c.label;
      continue;
    }
    // ISO-8859-1, latin1 and us-ascii all resolve to windows1252, which agrees with them on every
    // byte they define.
    std::string name = charset.singleByte < 0 ? "utf8" : kSingleByteCharsets[charset.singleByte].name;
    EXPECT_EQ(c.name, name) << c.label;
  }
}

TEST(FindDeclaredCharset, MetaTagsInThePageHead) {
  struct Case {
    std::string head;
    bool declared;
    const char* name;
  } cases[] = {
      {"<html><head><meta charset=\"iso-8859-1\"><title>", true, "windows1252"},
      {"<META CHARSET=windows-1250>", true, "windows1250"},
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-15\">", true,
       "iso885915"},
      {"<meta name=x><meta content='text/html;charset = koi8-r' http-equiv=content-type>", true,
       "koi8r"},
      {"<meta charset=\"utf-8\">", true, "utf8"},
      {"<meta charset=\"x-unknown\"><meta charset=\"iso-8859-7\">", true, "iso88597"},
      {"<p>charset=iso-8859-1</p>", false, ""},
      {"<meta name=\"description\" content=\"TV\">", false, ""},
      {"<meta charset", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    PageCharset charset;
    // The head is passed as pointer and length, with no terminating NUL relied on. When several
    // metas appear, an unknown charset is passed over and the next one counts.
    EXPECT_EQ(c.declared, findDeclaredCharset(c.head.data(), c.head.size(), &charset)) << c.head;
    if (!c.declared) continue;
    std::string name = charset.singleByte < 0 ? "utf8" : kSingleByteCharsets[charset.singleByte].name;
    EXPECT_EQ(c.name, name) << c.head;
  }
}

TEST(Windows1252Character, BytesThatLatin1LeavesToControlCharacters) {
  struct Case {
    unsigned byte;
    uint32_t character;
  } cases[] = {
      {0x80, 0x20AC}, {0x85, 0x2026}, {0x96, 0x2013}, {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xE4, 0x00E4},
  };
  // From 0x80 to 0x9F, where Latin-1 has control characters, other characters are expected. 0xA0
  // and 0xE4 map to the same code point as the byte.
  for (const Case& c : cases) EXPECT_EQ(c.character, windows1252Character(c.byte)) << c.byte;
}

TEST(SingleByteCharacters, NullForUtf8AndTheTableOfACharset) {
  PageCharset utf8;
  EXPECT_EQ(nullptr, singleByteCharacters(utf8));
  PageCharset greek;
  ASSERT_TRUE(findPageCharset("ISO-8859-7", &greek));
  ASSERT_NE(nullptr, singleByteCharacters(greek));
  // The table covers only bytes from 0x80 up, so byte 0xE1 is at index 0x61.
  EXPECT_EQ(0x03B1u, singleByteCharacters(greek)[0xE1 - 0x80]);  // alpha
}

}  // namespace

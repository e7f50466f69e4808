/*
 * Checks the conversion of XMLTV text and fields into a stored Programme. foldXmltvText collapses
 * runs of blanks (including no-break and em spaces), trims the ends and drops control characters
 * while keeping UTF-8. encodeText then either maps the folded text to the single-byte coding or
 * returns it unchanged for UTF-8. toProgramme copies the instants, writes them as UTC texts of
 * fourteen digits, carries the service key through and names a blank title "No name".
 */
#include "guide/xmltv_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "epg_rows.h"
#include "epgdb/text_coding.h"
#include "test_support.h"

namespace {

TEST(EncodeXmltvText, UnicodeFoldedAsPageTextsThenTheRecordsCoding) {
  // The Programme's text is UTF-8 folded as a page's text is; the record's
  // one-byte coding is the writer's (encodeText), as for page texts.
  struct Case {
    const char* utf8;
    const char* text;
    const char* singleByte;
  } cases[] = {
      {"Fr\xC3\xA5n G\xC3\xB6teborg", "Fr\xC3\xA5n G\xC3\xB6teborg", "Fr\xE5n G\xF6teborg"},
      {"  Rad ett\n   rad\ttv\xC3\xA5  ", "Rad ett rad tv\xC3\xA5", "Rad ett rad tv\xE5"},
      {"a\xC2\xA0" "b", "a b", "a b"},                                     // NBSP
      {"Let\xE2\x80\x99s", "Let\xE2\x80\x99s", "Let's"},                  // outside ISO 8859-1
      {"\xCE\x9A\xCE\xB1", "\xCE\x9A\xCE\xB1", "??"},                    // Greek
      {"\xF0\x9F\x93\xBA tv", "\xF0\x9F\x93\xBA tv", "? tv"},             // four bytes, one character
      {"x\x01y\x7F" "z\xC2\x85", "xyz", "xyz"},                           // control characters
      {"a \xE2\x80\x83\n b", "a b", "a b"},                               // em space among blanks
      {"", "", ""},
  };
  // Each case runs both codings on the same folded text. In the single-byte coding, a character
  // outside that set becomes one '?' whatever its byte length, so the four-byte case gives "? tv".
  // The typographic apostrophe is the exception and becomes a plain apostrophe. The UTF-8 coding
  // must return the folded text as it is.
  for (const Case& c : cases) {
    const std::string text = foldXmltvText(c.utf8);
    EXPECT_EQ(c.text, text) << c.utf8;
    EXPECT_EQ(c.singleByte, encodeText(text, TextCoding::kSingleByte)) << c.utf8;
    // Encoding as UTF-8 is expected to change nothing once the text is folded.
    EXPECT_EQ(c.text, encodeText(text, TextCoding::kUtf8)) << c.utf8;
  }
}

TEST(ToProgramme, InstantsShownAsUtcTextsAndTexts) {
  XmltvProgramme xmltv;
  xmltv.start = 1710219600;  // 2024-03-12 05:00:00 UTC
  // Stop is 1830 seconds after start, so the stop text keeps its seconds: 05:30:30 becomes
  // "20240312053030".
  xmltv.stop = 1710221430;
  xmltv.title = "Nyheter";
  xmltv.subTitle = "Morgon";
  xmltv.desc = "Fr\xC3\xA5n Sverige.";
  // The second argument is the service key, copied unchanged into p.serviceKey.
  Programme p = toProgramme(xmltv, "1:0:1:");
  EXPECT_EQ(1710219600, p.start);
  EXPECT_EQ(1710221430, p.stop);
  EXPECT_EQ("20240312050000", p.startText);
  EXPECT_EQ("20240312053030", p.stopText);
  EXPECT_EQ("Nyheter", p.name);
  EXPECT_EQ("Morgon", p.shortText);
  EXPECT_EQ("Fr\xC3\xA5n Sverige.", p.longText);
  EXPECT_EQ("1:0:1:", p.serviceKey);
  // A title of only blanks folds to empty, and toProgramme then substitutes "No name".
  xmltv.title = " \n";
  EXPECT_EQ("No name", toProgramme(xmltv, "k").name);
}

}  // namespace

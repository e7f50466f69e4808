#include "guide/page_text.h"

#include <gtest/gtest.h>

#include <string>

#include "epg_rows.h"
#include "epgdb/epg_database.h"
#include "guide/listing.h"
#include "guide/page_scraper.h"
#include "test_support.h"

namespace {

PageCharset charsetNamed(const char* label) {
  PageCharset charset;
  EXPECT_TRUE(findPageCharset(label, &charset)) << label;
  return charset;
}

TEST(DecodeRunText, ReferencesBecomeCharacters) {
  struct Case {
    const char* run;
    const char* text;
  } cases[] = {
      {"Caf&eacute; &raquo;Nytt&laquo;", "Caf\xC3\xA9 \xC2\xBBNytt\xC2\xAB"},
      {"Caf&#233; &#xE9; &#XE9 &#0233;", "Caf\xC3\xA9 \xC3\xA9 \xC3\xA9 \xC3\xA9"},
      {"Let&#8217;s &iquest;Qu&eacute;? &bull; 5&deg;", "Let\xE2\x80\x99s \xC2\xBFQu\xC3\xA9? \xE2\x80\xA2 5\xC2\xB0"},
      {"&amp; &quot;a&quot; &lt;b&gt; &apos;", "& \"a\" <b> '"},
      // HTML's older names also stand without ';'; newer ones do not.
      {"&eacutex &ampx &nbspx", "\xC3\xA9x &x x"},
      {"&hellip &hellip;", "&hellip \xE2\x80\xA6"},
      // Names are matched exactly; '&' with nothing known after it stays.
      {"&Eacute; &EACUTE; & &; &# &#x; &unknown;", "\xC3\x89 &EACUTE; & &; &# &#x; &unknown;"},
      // Two code points, numbers out of range, 0 and the C1 numbers as
      // windows-1252.
      {"&nGt; &#1114112; &#0; &#150; &#x92;", "\xE2\x89\xAB\xE2\x83\x92 \xEF\xBF\xBD \xEF\xBF\xBD \xE2\x80\x93 \xE2\x80\x99"},
      // A reference cannot make another one.
      {"&amp;amp; &#38;#233;", "&amp; &#233;"},
      // Control characters are dropped; line ends are white space.
      {"a&#1;b&#127;c&#10;d&#13;&#9;e", "abc d e"},
  };
  for (const Case& c : cases) EXPECT_EQ(hexBytes(c.text), hexBytes(decodeRunText(c.run))) << c.run;
}

TEST(DecodeRunText, WhiteSpaceIsOneBlankBetweenWords) {
  struct Case {
    const char* run;
    const char* text;
  } cases[] = {
      {"fr\xC3\xA5n\n    Sverige", "fr\xC3\xA5n Sverige"},
      {"  \t Nyheter \r\n", "Nyheter"},
      {"a&nbsp;b&nbsp;&nbsp; c", "a b c"},
      {"a\xC2\xA0" "b\xE2\x80\x83" "c\xE3\x80\x80" "d", "a b c d"},
      {"&nbsp; &#160;\t", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(hexBytes(c.text), hexBytes(decodeRunText(c.run))) << c.run;
}

// Long words are copied many bytes at a time; whatever breaks a stretch of
// words and lone blanks must be seen at every place within such a block,
// and at the text's end, where fewer bytes than a block remain.
TEST(DecodeRunText, BreaksAtEveryPlaceInALongStretch) {
  struct Case {
    const char* inserted;
    const char* text;
  } cases[] = {
      {" ", " "},
      {"  ", " "},
      {" \n ", " "},
      {"\t", " "},
      {"\xC2\xA0", " "},
      {" &amp; ", " & "},
      {"&quot;", "\""},
      {"&quot", "\""},
      {"&nbsp;&nbsp;", " "},
      {"&amp;amp;", "&amp;"},
      {"&", "&"},
      {" \xC3\xA5 ", " \xC3\xA5 "},
      {"\xC3\xA5", "\xC3\xA5"},
      {" \x92", " \xE2\x80\x99"},
      {" \xE2\x80\x83", " "},
      {"\xE2\x80\x93 ", "\xE2\x80\x93 "},
      {"\xC3 ", "\xC3\x83 "},
      {"\x01", ""},
      {"\x7F ", " "},
  };
  const std::string words = "Dagens viktigaste h.ndelser i Sverige";
  for (const Case& c : cases) {
    for (size_t at = 1; at <= words.size(); ++at) {
      const std::string run = words.substr(0, at) + c.inserted + words.substr(at);
      std::string text = words.substr(0, at) + c.text + words.substr(at);
      // The text keeps no blank at its end, and a blank next to a blank is one.
      while (!text.empty() && text.back() == ' ') text.pop_back();
      for (size_t two = text.find("  "); two != std::string::npos; two = text.find("  ")) {
        text.erase(two, 1);
      }
      EXPECT_EQ(hexBytes(text), hexBytes(decodeRunText(run))) << hexBytes(run);
    }
  }
}

// Bytes of a UTF-8 page that are not well-formed UTF-8 never become a
// control character: they are read as windows-1252.
TEST(DecodeRunText, MalformedUtf8IsReadAsWindows1252) {
  struct Case {
    const char* run;
    const char* text;
  } cases[] = {
      {"Let\x92s", "Let\xE2\x80\x99s"},
      {"Caf\xE9", "Caf\xC3\xA9"},
      {"\xC3", "\xC3\x83"},
      {"\xE2\x80", "\xC3\xA2\xE2\x82\xAC"},
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},               // an overlong '/'
      {"\xED\xA0\x80", "\xC3\xAD \xE2\x82\xAC"},  // a surrogate (0xA0 is NBSP)
      {"x\xA4\xA5\xB6", "x\xC3\xA4\xC3\xA5\xC3\xB6"},  // ä å ö without lead byte
      {"\x81\x8D\x9D", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF0\x9F\x93\xBA TV", "\xF0\x9F\x93\xBA TV"},
  };
  for (const Case& c : cases) {
    std::string text = decodeRunText(c.run);
    EXPECT_EQ(hexBytes(c.text), hexBytes(text)) << hexBytes(c.run);
    for (unsigned char byte : text) EXPECT_GE(byte, 0x20) << hexBytes(c.run);
  }
}

TEST(DecodeRunText, SingleByteCharsets) {
  struct Case {
    const char* charset;
    const char* run;
    const char* text;
  } cases[] = {
      {"ISO-8859-1", "Caf\xE9 Lule\xE5 \x92" "a", "Caf\xC3\xA9 Lule\xC3\xA5 \xE2\x80\x99" "a"},
      {"windows-1252", "Let\x92s \x96 \x85", "Let\xE2\x80\x99s \xE2\x80\x93 \xE2\x80\xA6"},
      {"ISO-8859-15", "\xA4 \xBD", "\xE2\x82\xAC \xC5\x93"},
      {"ISO-8859-7", "\xE5\xE9\xE4\xDE\xF3\xE5\xE9\xF2", "\xCE\xB5\xCE\xB9\xCE\xB4\xCE\xAE\xCF\x83\xCE\xB5\xCE\xB9\xCF\x82"},
      {"windows-1251", "\xCD\xEE\xE2\xEE\xF1\xF2\xE8", "\xD0\x9D\xD0\xBE\xD0\xB2\xD0\xBE\xD1\x81\xD1\x82\xD0\xB8"},
      {"KOI8-R", "\xEE\xCF\xD7\xCF\xD3\xD4\xC9", "\xD0\x9D\xD0\xBE\xD0\xB2\xD0\xBE\xD1\x81\xD1\x82\xD0\xB8"},
      {"ISO-8859-13", "\xDEinios", "\xC5\xBDinios"},
      // References are read the same in every charset.
      {"ISO-8859-7", "&eacute;&#8217;\xA0x", "\xC3\xA9\xE2\x80\x99 x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hexBytes(c.text), hexBytes(decodeRunText(c.run, charsetNamed(c.charset))))
        << c.charset << " " << hexBytes(c.run);
  }
}

// A page's first programme as stored: the page goes through the scraper,
// the listing and the event writer into a new epg.db, as in a run. The table
// byte of every text is shown in front of it ("05:" or "15:").
struct StoredTexts {
  std::string name;
  std::string shortText;
  std::string longText;
};

StoredTexts storeFirstProgramme(const std::string& page, const std::string& charset,
                                TextCoding coding) {
  TempDir dir;
  CapturedStream out;
  CapturedStream err;
  Platform platform = testPlatform(dir, out.stream(), err.stream());
  writeFile(platform.paths.pageFilePath, page);
  ListingTail tail = ListingTail::kRecordComplete;
  scrapePage("20240312", 0, 0, &tail, platform, charset);
  EpgDatabase database;
  EXPECT_TRUE(database.open(dir.file("epg.db"), false, 0));
  EventSettings settings;
  settings.textCoding = coding;
  ListingReaderState state;
  addListingToDatabase("Kanal", "1:0:1", TimeZone(), settings, &database, &state, platform);
  database.close();
  std::vector<StoredRow> rows = readRows(dir.file("epg.db"));
  if (rows.empty()) return {"no row", "", ""};
  const std::string& record = rows[0].eitData;
  CheckedRecord event = checkRecord(record);
  if (!event.problem.empty()) return {"malformed: " + event.problem, "", ""};
  const std::string table = hexBytes(record.substr(18, 1)) + ":";
  return {table + event.name, event.shortText, event.longText};
}

// The texts of guide pages as a viewer reads them, from the page's bytes to
// the stored name, short and long text, in both codings where they differ.
TEST(PageTextsAsStored, FromPageBytesToStoredTexts) {
  const TextCoding kDefault = TextCoding::kSingleByte;
  const TextCoding kUtf8 = TextCoding::kUtf8;
  const std::string next = "<b>23:00</b>Slut<b>Slut.<b>";
  struct Case {
    std::string page;
    const char* charset;  // the feed's charset element, "" for none
    TextCoding coding;
    const char* name;
    const char* shortText;
    const char* longText;
  } cases[] = {
      // UTF-8 punctuation, NBSP and the degree sign.
      {"<b>20:00</b>Let\xE2\x80\x99s Make a Deal<b>Nytt \xE2\x80\x93 bra\xE2\x80\xA6 "
       "\xE2\x80\xA2 5\xC2\xB0\xC2\xA0kallt. Mer.<b>" + next,
       "", kDefault, "05:Let's Make a Deal", "Nytt - bra... - 5\xB0 kallt.", "Mer."},
      {"<b>20:00</b>Let\xE2\x80\x99s Make a Deal<b>Nytt \xE2\x80\x93 bra\xE2\x80\xA6.<b>" + next,
       "", kUtf8, "15:Let\xE2\x80\x99s Make a Deal", "Nytt \xE2\x80\x93 bra\xE2\x80\xA6.", ""},
      // Character references of every kind.
      {"<b>20:00</b>Caf&eacute; &raquo;Nytt&laquo;<b>Caf&#233; &amp; caf&#xE9;. "
       "Let&#8217;s&nbsp;go.<b>" + next,
       "", kDefault, "05:Caf\xE9 \xBBNytt\xAB", "Caf\xE9 & caf\xE9.", "Let's go."},
      {"<b>20:00</b>&iquest;Qu&eacute;?<b>&bull; Uno&nbsp;&nbsp;dos.<b>" + next, "", kUtf8,
       "15:\xC2\xBFQu\xC3\xA9?", "\xE2\x80\xA2 Uno dos.", ""},
      // Lithuanian, Greek and Cyrillic titles in both codings.
      {"<b>20:00</b>\xC5\xBD" "algirio pergal\xC4\x97<b>Krep\xC5\xA1inis.<b>" + next, "", kDefault,
       "05:Zalgirio pergale", "Krepsinis.", ""},
      {"<b>20:00</b>\xC5\xBD" "algirio pergal\xC4\x97<b>Krep\xC5\xA1inis.<b>" + next, "", kUtf8,
       "15:\xC5\xBD" "algirio pergal\xC4\x97", "Krep\xC5\xA1inis.", ""},
      {"<b>20:00</b>\xCE\x95\xCE\xB9\xCE\xB4\xCE\xAE\xCF\x83\xCE\xB5\xCE\xB9\xCF\x82<b>Nea.<b>" + next,
       "", kDefault, "05:????????", "Nea.", ""},
      {"<b>20:00</b>\xCE\x95\xCE\xB9\xCE\xB4\xCE\xAE\xCF\x83\xCE\xB5\xCE\xB9\xCF\x82<b>Nea.<b>" + next,
       "", kUtf8, "15:\xCE\x95\xCE\xB9\xCE\xB4\xCE\xAE\xCF\x83\xCE\xB5\xCE\xB9\xCF\x82", "Nea.", ""},
      {"<b>20:00</b>\xD0\x9D\xD0\xBE\xD0\xB2\xD0\xBE\xD1\x81\xD1\x82\xD0\xB8<b>Vremya.<b>" + next, "",
       kDefault, "05:???????", "Vremya.", ""},
      {"<b>20:00</b>\xD0\x9D\xD0\xBE\xD0\xB2\xD0\xBE\xD1\x81\xD1\x82\xD0\xB8<b>Vremya.<b>" + next, "",
       kUtf8, "15:\xD0\x9D\xD0\xBE\xD0\xB2\xD0\xBE\xD1\x81\xD1\x82\xD0\xB8", "Vremya.", ""},
      // An ISO 8859-1 page declared by its meta tag, one named by the feed's
      // charset, and a windows-1252 page with its 0x92 apostrophe.
      {"<html><head><meta charset=\"iso-8859-1\"></head><b>20:00</b>Caf\xE9 Lule\xE5<b>"
       "Fr\xE5n Ume\xE5.<b>" + next,
       "", kUtf8, "15:Caf\xC3\xA9 Lule\xC3\xA5", "Fr\xC3\xA5n Ume\xC3\xA5.", ""},
      {"<b>20:00</b>Caf\xE9 Lule\xE5<b>Fr\xE5n Ume\xE5.<b>" + next, "ISO-8859-1", kDefault,
       "05:Caf\xE9 Lule\xE5", "Fr\xE5n Ume\xE5.", ""},
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">"
       "<b>20:00</b>Let\x92s Dance<b>Sista \x96 delen.<b>" + next,
       "", kDefault, "05:Let's Dance", "Sista - delen.", ""},
      // The feed's charset counts over the page's own declaration.
      {"<meta charset=\"utf-8\"><b>20:00</b>\xCD\xEE\xE2\xEE\xF1\xF2\xE8<b>Vremya.<b>" + next,
       "windows-1251", kUtf8, "15:\xD0\x9D\xD0\xBE\xD0\xB2\xD0\xBE\xD1\x81\xD1\x82\xD0\xB8",
       "Vremya.", ""},
      // Line breaks, tabs and tags between words: one blank.
      {"<b>20:00</b>\n   Nyheter fr\xC3\xA5n\n    Sverige\n<b>Direkt\tfr\xC3\xA5n\r\n Globen."
       "   Mer\xC2\xA0 sen.<b>" + next,
       "", kDefault, "05:Nyheter fr\xE5n Sverige", "Direkt fr\xE5n Globen.", "Mer sen."},
      {"<p>20:00 Nyheter</p><p>Direkt</p>\n<p>fr\xC3\xA5n</p><p>\n\tGloben.</p><p>Mer.</p>"
       "<p>23:00 Slut</p><p>",
       "", kDefault, "05:Nyheter", "Direkt fr\xE5n Globen.", "Mer."},
      // A joined programme with a description, then one without, each before
      // a clock alone: the text alone, and the placeholder alone.
      {"<p>20:00 Film</p><p>Nytt.</p><b>23:00</b>Slut<b>Slut.<b>", "", kDefault, "05:Film",
       "Nytt.", ""},
      {"<b>19:00</b>Morgon<p>20:00 Film</p><b>23:00</b>Slut<b>Slut.<b>", "", kDefault,
       "05:Morgon", "", "No data"},
      {"<p>20:00 Film</p><p>23:00 Slut</p><p>", "", kDefault, "05:Film", "", "No descripton"},
  };
  for (const Case& c : cases) {
    StoredTexts stored = storeFirstProgramme(c.page, c.charset, c.coding);
    const std::string label = c.page.substr(0, 80) + " | " + c.charset;
    EXPECT_EQ(hexBytes(c.name), hexBytes(stored.name)) << label;
    EXPECT_EQ(hexBytes(c.shortText), hexBytes(stored.shortText)) << label;
    EXPECT_EQ(hexBytes(c.longText), hexBytes(stored.longText)) << label;
  }
}

}  // namespace

#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include "guide/page_scraper.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

struct Scraped {
  std::string listing;
  std::string out;
};

// One page through the scraper, listing and debug output as bytes.
Scraped scrapeWith(const std::string& page, const char* date = "20240312", long locklen = 0,
                   int debugLevel = 0, ListingTail* tail = nullptr) {
  FILE* pageStream = tmpfile();
  fwrite(page.data(), 1, page.size(), pageStream);
  rewind(pageStream);
  CapturedStream listing;
  CapturedStream out;
  ListingTail pageTail = ListingTail::kRecordComplete;
  scrapeStream(pageStream, listing.stream(), date, locklen, debugLevel,
               tail != nullptr ? tail : &pageTail, out.stream());
  fclose(pageStream);
  return {listing.text(), out.text()};
}

std::string scrape(const std::string& page, const char* date = "20240312", long locklen = 0) {
  return scrapeWith(page, date, locklen).listing;
}

// Pages whose first programme is a clock alone at 06:00 on 12 March 2024:
// the runs after it show up as the name and description lines.
const std::string kClock = "<b>06:00</b>";
const std::string kTimeLine = "20240312060000\n";

TEST(ScrapePage, ClockAloneLayout) {
  struct Case {
    const char* page;
    const char* listing;
  } cases[] = {
      {"<td>06:00</td><td>Nyheter</td><td>Senaste nytt.</td><p>",
       "20240312060000\nNyheter\nSenaste nytt.\n"},
      // A programme with a name only gets "No data" when the next clock comes,
      // but not at the end of the page.
      {"<b>06:00</b>Nyheter<b>06:30</b>Sport<b>07:00</b>Film<i>En film.</i><b>07:30</b>Slut<p>",
       "20240312060000\nNyheter\nNo data\n20240312063000\nSport\nNo data\n"
       "20240312070000\nFilm\nEn film.\n20240312073000\nSlut\n"},
      // Right after a clock alone, a run that looks like a clock is the name.
      {"<b>06:00</b>07:00<b>Text</b>", "20240312060000\n07:00\nText\n"},
      // Runs after the description and runs before the first clock are dropped.
      {"<h1>TV-guide</h1><b>06:00</b>Nyheter<b>Nytt.</b>Extra<b>07:00</b>Film<b>",
       "20240312060000\nNyheter\nNytt.\n20240312070000\nFilm\n"},
      // Runs of two bytes or fewer are never examined; '&amp;' is, and becomes '&'.
      {"<b>06:00</b>TV<b>24</b>&amp;<b>", "20240312060000\n&\n"},
      {"<b>06.00</b>Nyheter<b>", "20240312060000\nNyheter\n"},
      {"<b>0600</b>Nyheter<b>", "20240312060000\nNyheter\n"},
      // Not clocks: one hour digit, a leading blank (which the stored text
      // does not keep).
      {"<b>06:00</b>Nyheter<b>6:00</b>", "20240312060000\nNyheter\n6:00\n"},
      {"<b>06:00</b>Nyheter</b> 07:00<b>", "20240312060000\nNyheter\n07:00\n"},
      // A five-byte clock text is written as it stands.
      {"<b>12345</b>Nyheter<b>", "202403121234500\nNyheter\n"},
      // Text after the last tag is dropped; a page may end inside a tag.
      {"<b>06:00</b>Nyheter", "20240312060000\n"},
      {"<b>06:00</b>Nyheter<b class=", "20240312060000\nNyheter\n"},
      {"", ""},
      {"Only text, no tags", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.listing, scrape(c.page)) << c.page;
}

TEST(ScrapePage, JoinedLayout) {
  struct Case {
    const char* page;
    const char* listing;
  } cases[] = {
      {"<p>06:00 Nyheter</p><p>Senaste nytt.</p><p>Del 2.</p><p>06:30 Sport</p>"
       "<p>07:00 Film</p><p>En film.</p><p>",
       "20240312060000\nNyheter\nSenaste nytt. Del 2.\n20240312063000\nSport\n\n"
       "20240312070000\nFilm\nEn film."},
      {"<p>06:00&nbsp;Nyheter</p>", "20240312060000\nNyheter\n"},
      {"<p>0600Nyheter</p>", "20240312060000\nNyheter\n"},
      // The clock ends at the first two bytes in a row that are not digits.
      {"<p>20:00 24 timmar</p>", "202403122000 2400\ntimmar\n"},
      // The name keeps its own separators; the clock's go.
      {"<p>20:00: Film: del 2.</p>", "20240312200000\nFilm: del 2.\n"},
      {"<p>2024-03-12</p>", "202403122024-03-1200\n\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.listing, scrape(c.page)) << c.page;
}

// Whatever layouts the pages of a feed mix and wherever a page ends, each
// time line first completes the record before it, so that every record keeps
// its three lines and the listing reader never takes a name for a time.
TEST(ScrapePage, EveryRecordKeepsItsThreeLinesAcrossPages) {
  struct Case {
    std::vector<std::string> pages;  // one feed's days, from 12 March 2024 on
    const char* listing;
    ListingTail tail;  // after the last page
  } cases[] = {
      // The joined layout ends each description line with the LF of the next
      // time line, also on the next page.
      {{"<p>06:00 Nyheter</p><p>Nytt.</p><p>07:00 Film</p><p>Bra.</p><p>",
        "<p>06:00 Morgon</p><p>"},
       "20240312060000\nNyheter\nNytt.\n20240312070000\nFilm\nBra."
       "\n20240313060000\nMorgon\n",
       ListingTail::kDescriptionLineOpen},
      {{"<p>23:00 Natt</p><p>Sent.</p><p>", "<b>06:00</b>Morgon<b>Nytt.<b>"},
       "20240312230000\nNatt\nSent.\n20240313060000\nMorgon\nNytt.\n",
       ListingTail::kRecordComplete},
      // A page that ends inside a clock-alone programme.
      {{"<b>23:00</b>Natt<b>", "<b>06:00</b>Morgon<b>Nytt.<b>"},
       "20240312230000\nNatt\nNo data\n20240313060000\nMorgon\nNytt.\n",
       ListingTail::kRecordComplete},
      {{"<b>23:00</b>", "<p>06:00 Morgon</p>"},
       "20240312230000\n\nNo data\n20240313060000\nMorgon\n",
       ListingTail::kDescriptionLineOpen},
      {{"<b>23:00</b>Natt<b>Sent.<b>", "<p>06:00 Morgon</p>"},
       "20240312230000\nNatt\nSent.\n20240313060000\nMorgon\n",
       ListingTail::kDescriptionLineOpen},
      // Layouts mixed on one page.
      {{"<p>06:00 Nyheter</p><b>07:00</b>Film<b>"},
       "20240312060000\nNyheter\n\n20240312070000\nFilm\n", ListingTail::kNameLineWritten},
      {{"<b>06:00</b>Nyheter<p>07:00 Film</p>"},
       "20240312060000\nNyheter\nNo data\n20240312070000\nFilm\n",
       ListingTail::kDescriptionLineOpen},
      {{"<p>06:00 Nyheter</p><b>07:00</b>Film<b>Bra.</b><p>08:00 Sport</p>"},
       "20240312060000\nNyheter\n\n20240312070000\nFilm\nBra.\n20240312080000\nSport\n",
       ListingTail::kDescriptionLineOpen},
      // A joined programme's description text is never joined to "No data";
      // one without text gets it when a clock alone follows a name.
      {{"<p>06:00 Nyheter</p><p>Nytt.</p><b>07:00</b>Film<b>Bra.<b>"},
       "20240312060000\nNyheter\nNytt.\n20240312070000\nFilm\nBra.\n",
       ListingTail::kRecordComplete},
      {{"<b>05:00</b>Morgon<p>06:00 Nyheter</p><b>07:00</b>Film<b>Bra.<b>"},
       "20240312050000\nMorgon\nNo data\n20240312060000\nNyheter\nNo data\n"
       "20240312070000\nFilm\nBra.\n",
       ListingTail::kRecordComplete},
  };
  for (const Case& c : cases) {
    ListingTail tail = ListingTail::kRecordComplete;
    std::string listing;
    std::string label;
    const char* dates[] = {"20240312", "20240313"};
    for (size_t day = 0; day < c.pages.size(); ++day) {
      listing += scrapeWith(c.pages[day], dates[day], 0, 0, &tail).listing;
      label += c.pages[day] + " | ";
    }
    EXPECT_EQ(c.listing, listing) << label;
    EXPECT_EQ(static_cast<int>(c.tail), static_cast<int>(tail)) << label;
  }
}

TEST(ScrapePage, BlanksAndLineEnds) {
  struct Case {
    std::string runs;
    std::string lines;
  } cases[] = {
      // A text has no blank at either end, whatever the tags around it.
      {"Nyheter <b>Sport<b>", "Nyheter\nSport\n"},
      {"Nyheter <b> Sport<b>", "Nyheter\nSport\n"},
      {"Nyheter <b><i>\nSport<b>", "Nyheter\nSport\n"},
      {"Nya nyheter<b>", "Nya nyheter\n"},
      // Any run of white space between two words is one blank.
      {"Nya  nyheter<b>", "Nya nyheter\n"},
      {"\n        Nyheter\n    <b>", "Nyheter\n"},
      {"Ny\theter\r\n<b>", "Ny heter\n"},
      {"a \n b<b>", "a b\n"},
      {"fr\xC3\xA5n\n    Sverige<b>", "fr\xC3\xA5n Sverige\n"},
      {"fr\xC3\xA5n&nbsp;Sverige<b>", "fr\xC3\xA5n Sverige\n"},
      {"fr\xC3\xA5n\xC2\xA0 &nbsp;\tSverige<b>", "fr\xC3\xA5n Sverige\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hexBytes(kTimeLine + c.lines), hexBytes(scrape(kClock + c.runs))) << c.runs;
  }
}

// A single blank at the end of a run moves to the front of the next run, so
// that a clock after it is no clock; two blanks, or a blank and a line end,
// do not. How a description ends thus decides whether the run after it is
// read as a clock, wherever in the page's blocks its end falls, and however
// long the description is.
TEST(ScrapePage, HowATextEndsDecidesWhetherAClockFollows) {
  struct Case {
    std::string end;
    bool clockFollows;
  } cases[] = {
      {"", true},
      {" ", false},
      {"  ", true},
      {" \n", true},
      {"\n ", false},
      {" \t ", false},
      {"  \t ", true},
      {"  \n ", true},
      {" \xC3", true},  // a lead byte without its partner is dropped
      {"\xC3 ", false},
      {"  \xC3 ", true},
      {" \xC3\xA5 ", false},
      {" \xC3\xA5", true},
      {" &", true},
      {" \xA4", true},
  };
  const std::string head = kClock + "Nyheter<b>";
  const std::string next = "<b>21:00<b>Sport<b>Mer.<b>";
  const std::string record = "20240312210000\nSport\nMer.\n";
  // Descriptions of a few words, and long ones whose end falls around the
  // end of the page's first block of 64 KiB.
  std::vector<size_t> sizes = {17, 64};
  for (size_t before = 0; before <= 3; ++before) sizes.push_back(65536 - head.size() - before);
  for (size_t size : sizes) {
    std::string description = "Dagens";
    while (description.size() + 11 <= size) description += " viktigaste";
    description += std::string(size - description.size(), 'x');
    for (const Case& c : cases) {
      const std::string listing = scrape(head + description + c.end + next);
      EXPECT_EQ(c.clockFollows, listing.find(record) != std::string::npos)
          << size << " " << hexBytes(c.end);
      // The description itself is the same whatever the tag's neighbours.
      EXPECT_EQ(0u, listing.find(kTimeLine + "Nyheter\n" + description.substr(0, 1000)))
          << size << " " << hexBytes(c.end);
    }
  }
}

// The listing carries UTF-8: a page's UTF-8 letters as they are; a byte that
// is not part of well-formed UTF-8 is read as windows-1252, but the second
// bytes of ä, å and ö alone as those letters.
TEST(ScrapePage, LettersReachTheListingAsUtf8) {
  struct Case {
    std::string runs;
    std::string lines;
  } cases[] = {
      {"\xC3\xA5\xC3\xA4\xC3\xB6<b>", "\xC3\xA5\xC3\xA4\xC3\xB6\n"},
      {"\xC3\x85\xC3\x84\xC3\x96<b>", "\xC3\x85\xC3\x84\xC3\x96\n"},
      {"\xC3\x89\xC3\xA9\xC3\xBC<b>", "\xC3\x89\xC3\xA9\xC3\xBC\n"},
      // The second bytes of ä, å and ö alone still become those letters.
      {"x\xA4\xA5\xB6<b>", "x\xC3\xA4\xC3\xA5\xC3\xB6\n"},
      // A lead byte without its second byte is read on its own, as is the
      // byte after it.
      {"Nyheter\xC3<b>\xA5tta<b>", "Nyheter\xC3\x83\n\xC3\xA5tta\n"},
      {"Ny\xC3 \xA5r<b>", "Ny\xC3\x83 \xC3\xA5r\n"},
      {"x\xC3\xC3\xA5yz<b>", "x\xC3\x83\xC3\xA5yz\n"},
      {"ab\xC3\xC0<b>", "ab\xC3\x83\xC3\x80\n"},
      // A page in ISO 8859-1 without a declaration, and its 0x92 apostrophe.
      {"Caf\xE9 Lule\xE5<b>", "Caf\xC3\xA9 Lule\xC3\xA5\n"},
      {"Let\x92s<b>", "Let\xE2\x80\x99s\n"},
      // Blanks before a letter behave as before any other byte.
      {"Ny \xC3\xA5r<b>", "Ny \xC3\xA5r\n"},
      {"Ny  \xC3\xA5r<b>", "Ny \xC3\xA5r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hexBytes(kTimeLine + c.lines), hexBytes(scrape(kClock + c.runs))) << hexBytes(c.runs);
  }
}

// A LF made by a reference never reaches the listing: it would split a line
// and shift every later record. It is white space between two words.
TEST(ScrapePage, LineEndsFromReferencesAreRemoved) {
  struct Case {
    const char* page;
    const char* listing;
  } cases[] = {
      {"<b>06:00</b>Ny&#10;heter<b>Bra&#10;.<b>", "20240312060000\nNy heter\nBra .\n"},
      {"<p>06:00 Ny&#10;heter</p><p>Bra&#10;.</p><p>", "20240312060000\nNy heter\nBra ."},
      {"<b>06:00</b>Ny&#13;heter<b>&#10;Bra&#x0A;<b>", "20240312060000\nNy heter\nBra\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.listing, scrape(c.page)) << c.page;
}

// A run with character references is decoded once: whether it is a clock,
// its time line, its name and its text all come from those characters. A
// reference is a digit of a clock when it stands for one, and only then.
TEST(ScrapePage, ReferencesInAClockAreReadAsTheirCharacters) {
  struct Case {
    const char* page;
    const char* listing;
  } cases[] = {
      // References to digits and separators.
      {"<p>&#50;0&#58;00 Film</p>", "20240312200000\nFilm\n"},
      {"<p>&#x30;6:00 Nyheter</p>", "20240312060000\nNyheter\n"},
      {"<p>0&#54;&#46;00 Nyheter</p>", "20240312060000\nNyheter\n"},
      {"<b>&#48;&#54;&#58;&#48;&#48;</b>Nyheter<b>", "20240312060000\nNyheter\n"},
      {"<b>06:00&nbsp;</b>Nyheter<b>", "20240312060000\nNyheter\n"},
      // References to other characters are no digits: "Ĳ0:00 Film" is no
      // clock but the text of the programme before it.
      {"<p>06:00 Nyheter</p><p>&#306;0:00 Film</p><p>",
       "20240312060000\nNyheter\n\xC4\xB2" "0:00 Film"},
      {"<p>&#306;0:00 Film</p><p>", ""},
      {"<p>&#1638;6:00 Film</p><p>", ""},  // an Arabic-Indic six
      {"<b>06:0&#x4F;</b>Nyheter<b>", ""},
      // A clock ends at two characters in a row that are no digits: a dash or
      // a blank between two clocks ends the first.
      {"<p>06:00&#8211;07:00 Film</p>", "20240312060000\n\xE2\x80\x93" "07:00 Film\n"},
      {"<p>06:30&nbsp;-&nbsp;08:30</p><p>Film</p><p>", "20240312063000\n- 08:30\nFilm"},
      {"<p>20:00&#32;24 timmar</p>", "202403122000 2400\ntimmar\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hexBytes(c.listing), hexBytes(scrape(c.page))) << c.page;
  }
  // The clock's length is counted in its characters.
  EXPECT_EQ("Size on clock: 12 \n20240312060000\n",
            scrapeWith("<p>&#x30;6:00 Nyh&#228;ter</p>", "20240312", 0, 1).out);
}

TEST(ScrapePage, ClockLengthLock) {
  struct Case {
    const char* page;
    long locklen;
    const char* listing;
  } cases[] = {
      {"<b>06:00</b>Nyheter<p>06:30 Sport</p>", 4, "20240312060000\nNyheter\n"},
      {"<b>06:00</b>Nyheter<p>06:30 Sport</p>", 10, "20240312063000\nSport\n"},
      {"<b>06:00</b>Nyheter<p>06:30 Sport</p>", 0,
       "20240312060000\nNyheter\nNo data\n20240312063000\nSport\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.listing, scrape(c.page, "20240312", c.locklen)) << c.page << " " << c.locklen;
  }
}

// The entries of a date selection list look like clocks and are dropped.
TEST(ScrapePage, DateSelectionEntriesAreNotClocks) {
  const std::string far(100000, 'x');
  struct Case {
    std::string page;
    const char* listing;
  } cases[] = {
      {"<option value=\"20240312\">12.03</option>", ""},
      {"<b>12.03</b>", "20240312120300\n"},
      {"<option " + far + " option value=1>12.03<b>", ""},
      // The text may start again inside a partial match.
      {"<optioption value>12.03<b>", ""},
      {"<option valu>12.03<b>", "20240312120300\n"},
      {"<OPTION VALUE=1>12.03<b>", "20240312120300\n"},
      // Only the tag right before the run counts.
      {"<option value=1><b>12.03<b>", "20240312120300\n"},
      // A joined clock is not a date entry.
      {"<option value=1>12.03 Nyheter<b>", "20240312120300\nNyheter\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.listing, scrape(c.page)) << c.page.substr(0, 40);
}

TEST(ScrapePage, DayRollOver) {
  struct Case {
    std::vector<const char*> clocks;
    const char* date;
    std::vector<const char*> timeLines;
  } cases[] = {
      {{"0600", "1200", "2330", "0015"},
       "20240312",
       {"20240312060000", "20240312120000", "20240312233000", "20240313001500"}},
      // A page opening in the small hours keeps its date until a later hour.
      {{"0500", "0600", "2300", "0100", "0200"},
       "20240312",
       {"20240312050000", "20240312060000", "20240312230000", "20240313010000",
        "20240313020000"}},
      // Only the first digit counts; every later hour arms the next roll-over.
      {{"2200", "1000", "0900", "1300", "0800"},
       "20240229",
       {"20240229220000", "20240229100000", "20240301090000", "20240301130000",
        "20240302080000"}},
  };
  for (const Case& c : cases) {
    std::string page;
    std::string listing;
    for (const char* clock : c.clocks) page += std::string("<b>") + clock + "</b>Namn<b>Text.<b>";
    for (const char* line : c.timeLines) listing += std::string(line) + "\nNamn\nText.\n";
    EXPECT_EQ(listing, scrape(page, c.date)) << page;
  }
  // The joined layout rolls over alike.
  EXPECT_EQ("20240312233000\nSen\n\n20240313001500\nNatt\n",
            scrape("<p>23:30 Sen</p><p>00:15 Natt</p><p>"));
}

TEST(ScrapePage, DebugLines) {
  struct Case {
    const char* page;
    long locklen;
    int debugLevel;
    const char* out;
  } cases[] = {
      {"<b>06:00</b>Nyheter<p>06:30 Sport</p>", 4, 1,
       "Size on clock: 4 \n20240312060000\nSize on clock: 10 \nSkipping because of locklen\n"},
      {"<p>06:30 Sport</p><option value=1>12.03<b>", 0, 2,
       "Size on clock: 10 \n20240312063000\nSize on clock: 4 \nForm date ignored\n"},
      {"<b>06:00</b>Nyheter<p>06:30 Sport</p><option value=1>12.03<b>", 4, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.out, scrapeWith(c.page, "20240312", c.locklen, c.debugLevel).out) << c.page;
  }
}

// A page stream made of long stretches of repeated bytes, generated while
// it is read, that records the most heap in use at any read.
// Heap in use, large mapped blocks included.
size_t heapInUse() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

struct GeneratedPage {
  struct Piece {
    std::string bytes;
    size_t repeat;
  };
  std::vector<Piece> pieces;
  size_t piece = 0;
  size_t done = 0;  // bytes of the current piece's repeats already given
  size_t baseline = 0;
  size_t peak = 0;

  static ssize_t read(void* cookie, char* buffer, size_t size) {
    GeneratedPage* page = static_cast<GeneratedPage*>(cookie);
    page->peak = std::max(page->peak, heapInUse());
    size_t given = 0;
    while (given < size && page->piece < page->pieces.size()) {
      const Piece& piece = page->pieces[page->piece];
      size_t total = piece.bytes.size() * piece.repeat;
      size_t count = std::min(size - given, total - page->done);
      if (piece.bytes.size() == 1) {
        memset(buffer + given, piece.bytes[0], count);
      } else {
        for (size_t i = 0; i < count; ++i) {
          buffer[given + i] = piece.bytes[(page->done + i) % piece.bytes.size()];
        }
      }
      given += count;
      page->done += count;
      if (page->done == total) {
        ++page->piece;
        page->done = 0;
      }
    }
    return static_cast<ssize_t>(given);
  }
};

TEST(ScrapePage, LongRunsAndTagsKeepMemoryBounded) {
  const size_t kStretch = 16 * 1024 * 1024;
  GeneratedPage generated;
  generated.pieces = {{kClock, 1},          {"x", kStretch},         {"<option ", 1},
                      {"y", kStretch},       {"option value>12.03<b>", 1}, {"07:00", 1},
                      {"z", kStretch},       {"<b>", 1}};
  cookie_io_functions_t functions = {GeneratedPage::read, nullptr, nullptr, nullptr};
  CapturedStream listing;
  CapturedStream out;
  ListingTail tail = ListingTail::kRecordComplete;
  generated.baseline = heapInUse();
  FILE* page = fopencookie(&generated, "r", functions);
  ASSERT_NE(nullptr, page);
  scrapeStream(page, listing.stream(), "20240312", 0, 1, &tail, out.stream());
  fclose(page);

  // The name keeps the first kRunLimit bytes of its run; the date entry far
  // inside the long tag is recognised; a long joined run keeps its first
  // kRunLimit bytes, clock '07:00' included.
  std::string expected = kTimeLine + std::string(kRunLimit, 'x') + "\nNo data\n" +
                         "20240312070000\n" +
                         std::string(kRunLimit - 5, 'z') + "\n";
  EXPECT_EQ(expected.size(), listing.text().size());
  EXPECT_TRUE(expected == listing.text());
  EXPECT_NE(std::string::npos, out.text().find("Form date ignored\n"));
  EXPECT_LT(generated.peak - std::min(generated.peak, generated.baseline), size_t{1024 * 1024});
}

// The scraper over its fixed files.
class ScrapePageFiles : public ::testing::Test {
 protected:
  ScrapePageFiles() : platform(testPlatform(dir, out.stream(), err.stream())) {}
  // The line scrapePage returns goes where a run shows it, after the
  // scraper's own lines.
  void scrapeDay(const char* date = "20240312") {
    const std::string shown = scrapePage(date, 0, 0, &tail, platform);
    fputs(shown.c_str(), platform.out);
  }

  ListingTail tail = ListingTail::kRecordComplete;  // one feed across the days
  TempDir dir;
  CapturedStream out;
  CapturedStream err;
  Platform platform;
};

TEST_F(ScrapePageFiles, AppendsEveryDayToTheListing) {
  writeFile(platform.paths.pageFilePath, "<b>06:00</b>Nyheter<b>Nytt.<b>");
  scrapeDay("20240312");
  writeFile(platform.paths.pageFilePath, "<b>07:00</b>Film<b>Bra.<b>");
  scrapeDay("20240313");
  EXPECT_EQ("20240312060000\nNyheter\nNytt.\n20240313070000\nFilm\nBra.\n",
            readFile(platform.paths.listingFilePath));
  EXPECT_EQ("", out.text());
}

TEST_F(ScrapePageFiles, MissingPage) {
  scrapeDay();
  EXPECT_EQ("Missing 1.epg file\n", out.text());
  EXPECT_FALSE(fileExists(platform.paths.listingFilePath));
}

TEST_F(ScrapePageFiles, PageBehindALinkIsNotRead) {
  writeFile(dir.file("elsewhere"), "<b>06:00</b>Nyheter<b>");
  ASSERT_EQ(0, symlink(dir.file("elsewhere").c_str(), platform.paths.pageFilePath.c_str()));
  scrapeDay();
  EXPECT_EQ("Missing 1.epg file\n", out.text());
  EXPECT_FALSE(fileExists(platform.paths.listingFilePath));
}

TEST_F(ScrapePageFiles, UnwritableListing) {
  writeFile(platform.paths.pageFilePath, "<b>06:00</b>Nyheter<b>");
  platform.paths.listingFilePath = dir.file("missing-directory/2.epg");
  scrapeDay();
  EXPECT_EQ("43 61 6E B4 74 20 77 72 69 74 65 20 2F 74 6D 70 2F 32 2E 65 70 67 3F 20 0A",
            hexBytes(out.text()));
}

// A link planted at the listing's fixed path must not let the scraper write
// (or create) the file it points at.
TEST_F(ScrapePageFiles, ListingBehindALinkIsNotWritten) {
  writeFile(platform.paths.pageFilePath, "<b>06:00</b>Nyheter<b>");
  struct Case {
    const char* target;
    bool exists;
  } cases[] = {{"victim", true}, {"new-victim", false}};
  for (const Case& c : cases) {
    const std::string target = dir.file(c.target);
    if (c.exists) writeFile(target, "precious");
    remove(platform.paths.listingFilePath.c_str());
    ASSERT_EQ(0, symlink(target.c_str(), platform.paths.listingFilePath.c_str()));
    CapturedStream caseOut;
    platform.out = caseOut.stream();
    scrapeDay();
    EXPECT_EQ("Can\xB4t write /tmp/2.epg? \n", caseOut.text()) << c.target;
    EXPECT_EQ(c.exists ? "precious" : "", readFile(target)) << c.target;
    EXPECT_EQ(c.exists, fileExists(target)) << c.target;
  }
}

// A pipe, a directory or a second name planted at either fixed path is not
// used: opening a pipe would block the run until someone writes to it, and a
// hard link would lead the listing into another file.
TEST_F(ScrapePageFiles, PlantedFilesOfOtherKindsAreNotUsed) {
  const char kPage[] = "<b>06:00</b>Nyheter<b>";
  struct Case {
    const char* label;
    bool atPage;  // planted at the page path, else at the listing path
    int kind;     // 0 pipe, 1 directory, 2 hard link to "victim"
    const char* message;
  } cases[] = {
      {"pipe as page", true, 0, "Missing 1.epg file\n"},
      {"directory as page", true, 1, "Missing 1.epg file\n"},
      {"pipe as listing", false, 0, "Can\xB4t write /tmp/2.epg? \n"},
      {"directory as listing", false, 1, "Can\xB4t write /tmp/2.epg? \n"},
      {"hard link as listing", false, 2, "Can\xB4t write /tmp/2.epg? \n"},
  };
  for (const Case& c : cases) {
    remove(platform.paths.pageFilePath.c_str());
    rmdir(platform.paths.pageFilePath.c_str());
    remove(platform.paths.listingFilePath.c_str());
    rmdir(platform.paths.listingFilePath.c_str());
    if (!c.atPage) writeFile(platform.paths.pageFilePath, kPage);
    const std::string& path =
        c.atPage ? platform.paths.pageFilePath : platform.paths.listingFilePath;
    writeFile(dir.file("victim"), "precious");
    int made = c.kind == 0   ? mkfifo(path.c_str(), 0600)
               : c.kind == 1 ? mkdir(path.c_str(), 0700)
                             : link(dir.file("victim").c_str(), path.c_str());
    ASSERT_EQ(0, made) << c.label;
    CapturedStream caseOut;
    platform.out = caseOut.stream();
    scrapeDay();
    EXPECT_EQ(c.message, caseOut.text()) << c.label;
    EXPECT_EQ("precious", readFile(dir.file("victim"))) << c.label;
  }
}

// A listing that cannot take a whole page (a full disk; here a file size
// limit) keeps the days before it, each record whole, says so, and takes the
// next page that fits.
TEST_F(ScrapePageFiles, ListingThatCannotTakeThePageKeepsTheDaysBefore) {
  std::string bigPage;
  for (int i = 0; i < 400; ++i) bigPage += "<b>0" + std::to_string(i % 10) + ":00</b>Nyheter<b>Nytt.<b>";
  std::string listing = platform.paths.listingFilePath;
  // The pages are written before the limit and moved into place under it.
  const std::string pages[] = {"<b>06:00</b>Nyheter<b>Nytt.<b>", bigPage, "<b>07:00</b>Film<b>Bra.<b>"};
  for (int day = 0; day < 3; ++day) writeFile(dir.file("page" + std::to_string(day)), pages[day]);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The limit lets the first day through, not the second.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    // The parent cannot see this process's captured stream: messages go to
    // a file.
    platform.out = fopen(dir.file("messages").c_str(), "w");
    ListingTail tail = ListingTail::kRecordComplete;
    const char* dates[] = {"20240312", "20240313", "20240314"};
    for (int day = 0; day < 3; ++day) {
      rename(dir.file("page" + std::to_string(day)).c_str(), platform.paths.pageFilePath.c_str());
      fputs(scrapePage(dates[day], 0, 0, &tail, platform).c_str(), platform.out);
    }
    fflush(nullptr);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ("20240312060000\nNyheter\nNytt.\n20240314070000\nFilm\nBra.\n", readFile(listing));
  EXPECT_EQ("Can\xB4t write /tmp/2.epg? \n", readFile(dir.file("messages")));
}

}  // namespace

namespace {

// The bytes of a page named in the clock lines file: a seed of the scraper's
// fuzz target ("fuzz-NAME"), a fixture page of the guide site ("e2e-NAME"),
// a page of random page pieces kept beside the file ("random-NNN.html"), or
// a page the guide site makes ("site-LAYOUT-CHANNEL-DATE.html").
std::string clockPage(const std::string& name) {
  const std::string source = ORVANE_SOURCE_DIR;
  if (name.compare(0, 5, "fuzz-") == 0) {
    return readFile(source + "/fuzz/corpus/page_scraper/" + name.substr(5));
  }
  if (name.compare(0, 4, "e2e-") == 0) return readFile(source + "/tests/e2e/pages/" + name.substr(4));
  if (name.compare(0, 7, "random-") == 0) return readFile(source + "/tests/scraper_clocks/" + name);
  std::string words = name.substr(5, name.size() - 5 - 5);  // LAYOUT-CHANNEL-DATE
  for (char& c : words) c = c == '-' ? ' ' : c;
  std::string command = "python3 " + source + "/tests/e2e/guide_site.py page " + words;
  FILE* pipe = popen(command.c_str(), "r");
  std::string page;
  if (pipe == nullptr) return page;
  char chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0) page.append(chunk, got);
  pclose(pipe);
  return page;
}

// What the scraper says at debug level 1 about the clocks of a page: each
// clock's size, why one was passed over, and every time line. Which runs
// are clocks and what their time lines say must not change when the texts
// of names and descriptions do: tests/scraper_clocks/clock_lines.txt holds
// these lines as the scraper made them before its texts became UTF-8, but
// for the runs with character references, whose clocks are read from their
// decoded characters since (tools/clock_lines.cpp writes the file).
TEST(ScrapePage, ClockLinesOverTheTestPagesStayAsTheyWere) {
  const std::string golden =
      readFile(std::string(ORVANE_SOURCE_DIR) + "/tests/scraper_clocks/clock_lines.txt");
  ASSERT_FALSE(golden.empty());
  size_t pages = 0;
  std::string lastName;
  std::string page;
  for (size_t at = golden.find("=== "); at != std::string::npos;) {
    size_t headerEnd = golden.find('\n', at);
    size_t next = golden.find("\n=== ", headerEnd);
    next = next == std::string::npos ? std::string::npos : next + 1;
    const std::string header = golden.substr(at + 4, headerEnd - at - 4);  // NAME locklen N
    const std::string expected =
        golden.substr(headerEnd + 1, (next == std::string::npos ? golden.size() : next) - headerEnd - 1);
    size_t blank = header.find(' ');
    const std::string name = header.substr(0, blank);
    const long locklen = std::stol(header.substr(header.rfind(' ') + 1));
    if (name != lastName) {  // each page is named twice, for two locklens
      page = clockPage(name);
      lastName = name;
    }
    ASSERT_FALSE(page.empty()) << name;
    EXPECT_EQ(expected, scrapeWith(page, "20240312", locklen, 1).out) << header;
    ++pages;
    at = next;
  }
  EXPECT_EQ(2u * 56, pages);
}

}  // namespace

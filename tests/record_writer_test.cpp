#include "guide/record_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::string kOptionMark = "@option ";

struct Written {
  std::string listing;
  std::string out;
  ListingTail tail;
};

// Hands each run to a writer for 12 March 2024 as the scraper would, its
// kept bytes being its page bytes; a run marked with kOptionMark comes after
// an "option value" tag.
Written writeRuns(const std::vector<std::string>& runs, ListingTail tail, long locklen = 0,
                  int debugLevel = 1) {
  CapturedStream listing;
  CapturedStream out;
  RecordWriter writer(listing.stream(), "20240312", locklen, debugLevel, &tail, out.stream());
  for (std::string run : runs) {
    const bool afterOptionTag = run.compare(0, kOptionMark.size(), kOptionMark) == 0;
    if (afterOptionTag) run.erase(0, kOptionMark.size());
    const RunView view = {run.data(), run.size()};
    writer.takeRun(view, run.find('&') != std::string::npos, view, afterOptionTag);
  }
  writer.finish();
  return {listing.text(), out.text(), tail};
}

// Every record gets its time line, name line and description line, whatever
// the page before left open and whichever layout the runs follow.
TEST(RecordWriter, RecordsFromRuns) {
  using T = ListingTail;
  struct Case {
    T tailBefore;
    std::vector<std::string> runs;
    const char* listing;
    T tailAfter;
  } cases[] = {
      {T::kRecordComplete, {"Före", "06:00", "Nyheter", "Dagens nyheter."},
       "20240312060000\nNyheter\nDagens nyheter.\n", T::kRecordComplete},
      // Right after a clock alone, a clock-like run is the name.
      {T::kRecordComplete, {"06:00", "21:00", "Film"}, "20240312060000\n21:00\nFilm\n",
       T::kRecordComplete},
      {T::kRecordComplete, {"06:00 Nyheter", "Del 1", "av 2"},
       "20240312060000\nNyheter\nDel 1 av 2", T::kDescriptionLineOpen},
      {T::kRecordComplete, {"2000 24 timmar", "Dokumentär"}, "202403122000 2400\ntimmar\nDokumentär",
       T::kDescriptionLineOpen},
      // What the page before left open is completed before the first time line.
      {T::kTimeLineOnly, {"07:00", "Film"}, "\nNo data\n20240312070000\nFilm\n", T::kNameLineWritten},
      {T::kNameLineWritten, {"07:00 Film"}, "No data\n20240312070000\nFilm\n",
       T::kDescriptionLineOpen},
      {T::kDescriptionLineOpen, {"07:00", "Film", "Om film."}, "\n20240312070000\nFilm\nOm film.\n",
       T::kRecordComplete},
      // A joined programme without description text before a clock alone
      // gets "No data" once a programme's description was open.
      {T::kRecordComplete, {"05:00", "Morgon", "06:00 Nyheter", "07:00", "Film", "Om film."},
       "20240312050000\nMorgon\nNo data\n20240312060000\nNyheter\nNo data\n20240312070000\nFilm\n"
       "Om film.\n",
       T::kRecordComplete},
      // An evening into the small hours: '0' after a later hour is the next day.
      {T::kRecordComplete, {"23:30 Sent", "00:15 Natt", "01:00 Natt 2"},
       "20240312233000\nSent\n\n20240313001500\nNatt\n\n20240313010000\nNatt 2\n",
       T::kDescriptionLineOpen},
      // A reference is a clock digit only when it stands for one.
      {T::kRecordComplete, {"06:00 Nyheter", "&#306;0:00 Film", "&#48;7:00 Sport"},
       "20240312060000\nNyheter\n\xC4\xB2"
       "0:00 Film\n20240312070000\nSport\n",
       T::kDescriptionLineOpen},
      // No programme open: runs are dropped, date lists are no programmes.
      {T::kRecordComplete, {"Reklam", "@option 12.03", "@option 13.03", "Mer"}, "",
       T::kRecordComplete},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& run : c.runs) label += "[" + run + "]";
    const Written written = writeRuns(c.runs, c.tailBefore);
    EXPECT_EQ(c.listing, written.listing) << label;
    EXPECT_EQ(static_cast<int>(c.tailAfter), static_cast<int>(written.tail)) << label;
  }
}

TEST(RecordWriter, ClockLengthLockAndDebugLines) {
  const Written locked = writeRuns({"06:00", "A", "B", "07:00 Joined", "08.00", "C", "D"},
                                   ListingTail::kRecordComplete, 4);
  EXPECT_EQ("20240312060000\nA\nB\n20240312080000\nC\nD\n", locked.listing);
  EXPECT_EQ(
      "Size on clock: 4 \n20240312060000\nSize on clock: 11 \nSkipping because of locklen\n"
      "Size on clock: 4 \n20240312080000\n",
      locked.out);
  const Written option = writeRuns({"@option 12.03"}, ListingTail::kRecordComplete);
  EXPECT_EQ("Size on clock: 4 \nForm date ignored\n", option.out);
  const Written quiet = writeRuns({"06:00", "A", "B"}, ListingTail::kRecordComplete, 0, 0);
  EXPECT_EQ("", quiet.out);
}

// Lines longer than the listing's block, and many records past its end,
// reach the stream whole and in order.
TEST(RecordWriter, LinesBeyondTheListingBlock) {
  const std::string longName(kListingBlock + 100, 'n');
  std::vector<std::string> runs;
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    runs.push_back("06:00");
    runs.push_back(i == 1000 ? longName : "Namn");
    runs.push_back("Text");
    expected += "20240312060000\n" + (i == 1000 ? longName : std::string("Namn")) + "\nText\n";
  }
  const Written written = writeRuns(runs, ListingTail::kRecordComplete, 0, 0);
  EXPECT_EQ(expected.size(), written.listing.size());
  EXPECT_TRUE(expected == written.listing);
}

// Which runs are told apart from clocks by their first kClockSpan bytes.
TEST(RecordWriter, TextWhateverFollows) {
  struct Case {
    std::vector<std::string> before;  // runs handed over first
    const char* head;
    bool text;
  } cases[] = {
      {{}, "Nyhet", true},  {{}, "06:00", false},  {{}, "0605 ", false},
      {{}, "06 05", false}, {{}, " 06:0", true},   {{}, "ab&am", false},
      {{}, "6:00 ", true},  {{"06:00"}, "06:00", true},  // a clock alone's name
  };
  for (const Case& c : cases) {
    CapturedStream listing;
    CapturedStream out;
    ListingTail tail = ListingTail::kRecordComplete;
    RecordWriter writer(listing.stream(), "20240312", 0, 0, &tail, out.stream());
    for (const std::string& run : c.before) {
      writer.takeRun({run.data(), run.size()}, false, {run.data(), run.size()}, false);
    }
    EXPECT_EQ(c.text, writer.isTextWhateverFollows(c.head)) << c.head;
  }
}

}  // namespace

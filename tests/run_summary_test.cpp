/*
 * Tests the run summary and the failure check on FeedOutcome values built directly. feed() fills
 * every count and date list, and summaryOf captures what printRunSummary writes so each case can
 * compare the whole text. A second test builds outcomes through noteNotDownloaded, so the reasons
 * it records reach the summary, and checks only the lines after the feed table. hasFailures is
 * checked on which outcomes count as failed.
 */
#include "run/run_summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

// The counts come in the order of the summary's columns, then the three date lists. The days
// column prints fetched over asked, so asked 3 and fetched 2 give "2/3".
FeedOutcome feed(const std::string& name, long asked, long fetched, long read, long stored,
                 long already, long replaced, long notStored,
                 std::vector<DateText> missing = {}, std::vector<DateText> empty = {},
                 std::vector<DateText> unreadable = {}) {
  FeedOutcome f;
  f.name = name;
  f.daysAsked = asked;
  f.daysFetched = fetched;
  f.missingDates = missing;
  f.emptyDates = empty;
  f.unreadableDates = unreadable;
  f.tally.read = read;
  f.tally.stored = stored;
  f.tally.alreadyStored = already;
  f.tally.replaced = replaced;
  f.tally.notStored = notStored;
  return f;
}

std::string summaryOf(const std::vector<FeedOutcome>& feeds) {
  CapturedStream out;
  printRunSummary(feeds, out.stream());
  return out.text();
}

// The name column is as wide as the longest name, or "feed" if wider, followed by a days column at
// least five wide. With "Kanal 5" (7 characters), "SVT1" is padded to 7, then two spaces, then "
// 7/7". The day lines follow all feed lines, feed by feed, with not downloaded before no
// programme.
TEST(PrintRunSummary, OneAlignedLinePerFeedThenTheDays) {
  struct Case {
    const char* label;
    std::vector<FeedOutcome> feeds;
    const char* summary;
  } cases[] = {
      {"no feed selected", {},
       "Summary\n"
       "feed   days    read  stored  already  replaced  not stored\n"},
      {"mixed run",
       {feed("SVT1", 7, 7, 280, 275, 0, 0, 5),
        feed("Kanal 5", 3, 2, 80, 40, 40, 12, 0, {"20240314"}, {"20240313"}),
        feed("TV4", 7, 0, 0, 0, 0, 0, 0, {"20240312", "20240313"})},
       "Summary\n"
       "feed      days    read  stored  already  replaced  not stored\n"
       "SVT1       7/7     280     275        0         0           5\n"
       "Kanal 5    2/3      80      40       40        12           0\n"
       "TV4        0/7       0       0        0         0           0\n"
       "Kanal 5: not downloaded 20240314\n"
       "Kanal 5: no programme 20240313\n"
       "TV4: not downloaded 20240312 20240313\n"},
      {"XMLTV document cut short",
       {feed("SVT1", 2, 2, 15, 15, 0, 0, 0, {}, {}, {"20240312", "20240313"})},
       "Summary\n"
       "feed   days    read  stored  already  replaced  not stored\n"
       "SVT1    2/2      15      15        0         0           0\n"
       "SVT1: not readable 20240312 20240313\n"},
      {"long name and large numbers", {feed("Sveriges Television 1", 14, 14, 100000, 99999, 1, 0, 0)},
       "Summary\n"
       "feed                    days    read  stored  already  replaced  not stored\n"
       "Sveriges Television 1  14/14  100000   99999        1         0           0\n"},
  };
  // Each case compares the whole printed text, header included.
  for (const Case& c : cases) EXPECT_EQ(c.summary, summaryOf(c.feeds)) << c.label;
}

// A feed's days not downloaded, each with its reason, as the fetch loop
// notes them.
FeedOutcome notDownloaded(const std::string& name,
                          const std::vector<std::pair<DateText, std::string>>& days) {
  // Days asked is one more than the failed days, with one day fetched, so the feed line stays
  // consistent. Missing dates start empty and are filled only by noteNotDownloaded.
  FeedOutcome f = feed(name, static_cast<long>(days.size()) + 1, 1, 10, 10, 0, 0, 0);
  for (const auto& day : days) noteNotDownloaded(day.first, day.second, &f);
  return f;
}

// Why the days were not downloaded follows the line that names them: one
// reason stands for every day, several are told apart by their dates, in
// the order they were first met.
TEST(PrintRunSummary, WhyDaysWereNotDownloaded) {
  const std::string notFound = "wget: server returned error: HTTP/1.1 404 Not Found";
  const std::string noHost = "wget: bad address 'tv.example'";
  struct Case {
    const char* label;
    std::vector<FeedOutcome> feeds;
    const char* lines;  // the summary past its feed lines
  } cases[] = {
      {"one day", {notDownloaded("TV4", {{"20240312", notFound}})},
       "TV4: not downloaded 20240312\n"
       "TV4: download failed: wget: server returned error: HTTP/1.1 404 Not Found\n"},
      {"every day for one reason",
       {notDownloaded("TV4", {{"20240312", noHost}, {"20240313", noHost}, {"20240314", noHost}})},
       "TV4: not downloaded 20240312 20240313 20240314\n"
       "TV4: download failed: wget: bad address 'tv.example'\n"},
      {"two reasons, met in turn",
       {notDownloaded("TV4", {{"20240312", noHost}, {"20240313", notFound}, {"20240314", noHost}})},
       "TV4: not downloaded 20240312 20240313 20240314\n"
       "TV4: download failed 20240312 20240314: wget: bad address 'tv.example'\n"
       "TV4: download failed 20240313: wget: server returned error: HTTP/1.1 404 Not Found\n"},
      {"each feed its own reasons, before its other days",
       {notDownloaded("A", {{"20240312", notFound}}), notDownloaded("B", {{"20240313", noHost}})},
       "A: not downloaded 20240312\n"
       "A: download failed: wget: server returned error: HTTP/1.1 404 Not Found\n"
       "B: not downloaded 20240313\n"
       "B: download failed: wget: bad address 'tv.example'\n"},
  };
  for (const Case& c : cases) {
    const std::string summary = summaryOf(c.feeds);
    // Feed lines have spaces after the name and never a colon, so the first newline followed by
    // the first feed's name and ": " starts its day lines.
    const size_t days = summary.find("\n" + c.feeds.front().name + ": ");
    ASSERT_NE(std::string::npos, days) << c.label << "\n" << summary;
    // The substring drops that newline and runs to the end, so later feeds' lines are compared
    // too.
    EXPECT_EQ(c.lines, summary.substr(days + 1)) << c.label;
  }
  // The days missing count as before.
  FeedOutcome twoReasons =
      notDownloaded("TV4", {{"20240312", noHost}, {"20240313", notFound}, {"20240314", noHost}});
  // Every date passed to noteNotDownloaded lands in missingDates in call order, whatever its
  // reason.
  EXPECT_EQ((std::vector<DateText>{"20240312", "20240313", "20240314"}), twoReasons.missingDates);
  EXPECT_TRUE(hasFailures(twoReasons));
}

// Per the table, a feed fails on a missing day, a programme not stored, no programme on any day,
// any unreadable date, or no days asked. Replaced programmes and a single empty day alone are not
// failures.
TEST(HasFailures, ADayAProgrammeOrAWholeFeedMissing) {
  struct Case {
    const char* label;
    FeedOutcome feed;
    bool failed;
  } cases[] = {
      {"whole", feed("A", 2, 2, 20, 10, 10, 0, 0), false},
      {"replaced and pages without programmes", feed("A", 2, 2, 20, 20, 0, 3, 0, {}, {"20240313"}),
       false},
      {"a day not downloaded", feed("A", 2, 1, 10, 10, 0, 0, 0, {"20240313"}), true},
      {"a programme not stored", feed("A", 2, 2, 20, 19, 0, 0, 1), true},
      {"no programme on any day", feed("A", 2, 2, 0, 0, 0, 0, 0, {}, {"20240312", "20240313"}), true},
      {"a document not readable after some programmes",
       feed("A", 2, 2, 15, 15, 0, 0, 0, {}, {}, {"20240312", "20240313"}), true},
      {"no days asked", feed("A", 0, 0, 0, 0, 0, 0, 0), true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.failed, hasFailures(c.feed)) << c.label;
}

}  // namespace

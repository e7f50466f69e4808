#include "run/run_summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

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
  for (const Case& c : cases) EXPECT_EQ(c.summary, summaryOf(c.feeds)) << c.label;
}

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

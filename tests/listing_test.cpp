#include "guide/listing.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "epg_rows.h"
#include "epgdb/feed_store.h"
#include "test_support.h"

namespace {

// A stored programme as one line: times, then name, short and long text in
// brackets, line ends shown as "\n".
std::string describe(const StoredRow& row) {
  auto clock = [](long seconds) {
    time_t t = seconds;
    struct tm fields;
    gmtime_r(&t, &fields);
    char text[6];
    strftime(text, sizeof(text), "%H:%M", &fields);
    return std::string(text);
  };
  auto shown = [](const std::string& text) {
    std::string result;
    for (char c : text) result += c == '\n' ? std::string("\\n") : std::string(1, c);
    return "[" + result + "]";
  };
  CheckedRecord event = checkRecord(row.eitData);
  if (!event.problem.empty()) return "malformed: " + event.problem;
  return clock(row.startTime) + "-" + clock(row.stopTime) + " " + shown(event.name) +
         shown(event.shortText) + shown(event.longText);
}

class ListingTest : public ::testing::Test {
 protected:
  ListingTest() : platform_(testPlatform(dir_, out_.stream(), err_.stream())) {
    EXPECT_TRUE(database_.open(dir_.file("epg.db"), false, 0));
    printOutputLines(&database_.lines(), platform_.out, platform_.err);
  }

  // Reads the listing file of feed "Kanal", service 1:0:1, at debug level 0.
  void addListing() {
    eventSettings_.debugLevel = 0;
    tally_ = EventTally();
    addListingToDatabase("Kanal", "1:0:1", TimeZone(), eventSettings_, &database_, &state_,
                         platform_, &tally_);
  }

  // Reads `listing` as the feed's listing file; returns what was printed.
  std::string run(const std::string& listing, int debugLevel = 0, bool pretend = false) {
    writeFile(platform_.paths.listingFilePath, listing);
    eventSettings_.debugLevel = debugLevel;
    size_t seen = out_.text().size();
    tally_ = EventTally();
    addListingToDatabase("Kanal", "1:0:1", TimeZone(), eventSettings_,
                         pretend ? nullptr : &database_, &state_, platform_, &tally_);
    EXPECT_FALSE(fileExists(platform_.paths.listingFilePath));
    return out_.text().substr(seen);
  }

  // The stored programmes, described; the table is emptied for the next run.
  std::vector<std::string> stored() {
    std::vector<std::string> events;
    for (const StoredRow& row : readRows(dir_.file("epg.db"))) events.push_back(describe(row));
    execSql(dir_.file("epg.db"), "DELETE FROM epgcache");
    return events;
  }

  TempDir dir_;
  CapturedStream out_;
  CapturedStream err_;
  Platform platform_;
  EpgDatabase database_;
  EventSettings eventSettings_;
  ListingReaderState state_;
  EventTally tally_;  // what the last read counted
};

using Events = std::vector<std::string>;

// The report after the store of feed Kanal's programme of 06:00-06:30 on
// service 1:0:1 failed with SQLite's message "refused".
std::string refusedReport(const std::string& name, const std::string& shortText,
                          const std::string& longText) {
  const std::string hyphens = "-----------------------------------------\n";
  return hyphens + "refused\nKanal\n1:0:1\n20240312060000\n20240312063000\n" + name +
         "\nShort:" + shortText + "\nLong:" + longText + "\n" + hyphens;
}

TEST_F(ListingTest, PairsEachProgrammeWithTheNextStart) {
  struct Case {
    const char* layout;
    std::string listing;
    Events events;
  } cases[] = {
      {"clock alone",
       "20240312060000\nNyheter\nSenaste nytt.\n"
       "20240312063000\nSport\nNo data\n"
       "20240312070000\nFilm\nEn film. Med mera.\n",
       {"06:00-06:30 [Nyheter][Senaste nytt.][]", "06:30-07:00 [Sport][][No data]"}},
      {"joined",
       "20240312060000\n Nyheter\nSenaste nytt. Del 2. \n"
       "20240312063000\n Sport\n\n"
       "20240312070000\n Film\nEn film. ",
       {"06:00-06:30 [Nyheter][Senaste nytt.][Del 2.]",
        "06:30-07:00 [Sport][][No descripton]"}},
      {"stop without line end", "20240312080000\nMorgon\nKaffe.\n20240312090000",
       {"08:00-09:00 [Morgon][Kaffe.][]"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ("Adding data to the database\n", run(c.listing)) << c.layout;
    EXPECT_EQ(c.events, stored()) << c.layout;
    EXPECT_EQ(0, tally_.notStored) << c.layout;
  }
}

TEST_F(ListingTest, StoresNothingFromAShortOrMissingFile) {
  const char* listings[] = {
      "",
      "20240312060000\n",
      "20240312060000\nNyheter\n",
      "20240312060000\nNyheter\nSenaste nytt.\n",
      "20240312060000\nNyheter\nSenaste nytt.",
  };
  for (const char* listing : listings) {
    EXPECT_EQ("Adding data to the database\n", run(listing, 4)) << listing;
    EXPECT_EQ(Events(), stored()) << listing;
  }

  // No listing file: only the first line.
  addListing();
  EXPECT_EQ("Adding data to the database\n",
            out_.text().substr(out_.text().rfind("Adding data")));

  // A link planted in place of the listing file is not followed.
  std::string target = dir_.file("elsewhere");
  writeFile(target, "20240312060000\nA\nB.\n20240312063000\n");
  ASSERT_EQ(0, symlink(target.c_str(), platform_.paths.listingFilePath.c_str()));
  addListing();
  EXPECT_EQ(Events(), stored());
  EXPECT_EQ("20240312060000\nA\nB.\n20240312063000\n", readFile(target));
  ASSERT_EQ(0, remove(platform_.paths.listingFilePath.c_str()));

  // Nor is a directory or a pipe read.
  ASSERT_EQ(0, mkdir(platform_.paths.listingFilePath.c_str(), 0700));
  addListing();
  ASSERT_EQ(0, rmdir(platform_.paths.listingFilePath.c_str()));
  ASSERT_EQ(0, mkfifo(platform_.paths.listingFilePath.c_str(), 0600));
  addListing();
  EXPECT_EQ("Adding data to the database\nAdding data to the database\n",
            out_.text().substr(out_.text().size() - 56));
  EXPECT_EQ(Events(), stored());
}

TEST_F(ListingTest, DropsProgrammesWhoseTimesRepeat) {
  // 06:30 is listed twice: the programme between the two equal times and
  // the one after the second are both dropped. Two lines are the same time
  // when they name the same minute, whatever follows it.
  struct Case {
    const char* first;   // the first line of 06:30
    const char* second;  // the second
  } cases[] = {
      {"20240312063000", "20240312063000"},
      {"202403120630-083000", "20240312063000"},
      {"20240312063000", "202403120630 1"},
  };
  for (const Case& c : cases) {
    const std::string listing = std::string("20240312060000\nAa\nEtt.\n") + c.first +
                                "\nBb\nTv\xE5.\n" + c.second +
                                "\nCc\nTre.\n"
                                "20240312070000\nDd\nFyra.\n"
                                "20240312073000\n";
    state_ = ListingReaderState();
    EXPECT_EQ(std::string("Adding data to the database\n") + "Kanal " + c.first +
                  "\nRemoving dupe time \n" + "Kanal " + c.second + "\nRemoving dupe time \n",
              run(listing, 2, true))
        << c.first << " " << c.second;
    state_ = ListingReaderState();
    EXPECT_EQ("Adding data to the database\n", run(listing, 1)) << c.first << " " << c.second;
    EXPECT_EQ(Events({"06:00-06:30 [Aa][Ett.][]", "07:00-07:30 [Dd][Fyra.][]"}), stored())
        << c.first << " " << c.second;
  }
}

// A page's clock has no seconds: a programme starts and stops on the minute
// its time lines name, whatever the lines hold after it (what a clock of
// another shape than "06:00" leaves there, or a line cut short). The
// record's start field and duration have no seconds, nor have the columns.
TEST_F(ListingTest, ATimeLineIsReadToTheMinute) {
  const long six = 1710223200;  // 2024-03-12 06:00 UTC
  struct Case {
    const char* start;
    const char* stop;
    long startTime;
    const char* dvbStart;
    const char* duration;
  } cases[] = {
      {"20240312060000", "20240312063000", six, "EB DD 06 00 00", "00 30 00"},
      {"202403120600-083000", "202403120630-090000", six, "EB DD 06 00 00", "00 30 00"},
      {"202403120600-1", "202403120630-1", six, "EB DD 06 00 00", "00 30 00"},
      {"2024031206001a", "202403120630a1", six, "EB DD 06 00 00", "00 30 00"},
      {"20240312060059", "20240312063001", six, "EB DD 06 00 00", "00 30 00"},
      {"202403120600 100", "202403120630  ", six, "EB DD 06 00 00", "00 30 00"},
      {"2024031206000", "202403120630", six, "EB DD 06 00 00", "00 30 00"},  // cut short
      // A clock of five digits ("12345") is 12:34.
      {"2024031212345", "202403121240500", six + 23640, "EB DD 12 34 00", "00 06 00"},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.start) + " " + c.stop;
    state_ = ListingReaderState();
    run(std::string(c.start) + "\nAa\nEtt.\n" + c.stop + "\nBb\nTv\xE5.\n");
    std::vector<StoredRow> rows = readRows(dir_.file("epg.db"));
    stored();
    ASSERT_EQ(1u, rows.size()) << label;
    EXPECT_EQ(c.startTime, rows[0].startTime) << label;
    CheckedRecord event = checkRecord(rows[0].eitData);
    EXPECT_EQ("", event.problem) << label;
    EXPECT_EQ(c.dvbStart, hexBytes(event.startTime)) << label;
    EXPECT_EQ(c.duration, hexBytes(event.duration)) << label;
    EXPECT_EQ(0, rows[0].stopTime % 60) << label;
  }
}

// Each feed's duplicate check starts afresh: a feed whose first start (or
// first stop) equals the previous feed's last start is another service's
// programme, and is stored.
TEST_F(ListingTest, DuplicateCheckStartsAfreshWithEachFeed) {
  struct Case {
    const char* label;
    const char* previousFeed;
    const char* feed;
    Events events;
  } cases[] = {
      {"first start is the previous feed's last start", "20240312050000\nAa\nEtt.\n20240312060000\n",
       "20240312050000\nBb\nTva.\n20240312053000\n", {"05:00-05:30 [Bb][Tva.][]"}},
      {"first stop is the previous feed's last stop", "20240312050000\nAa\nEtt.\n20240312060000\n",
       "20240312053000\nBb\nTva.\n20240312060000\n", {"05:30-06:00 [Bb][Tva.][]"}},
  };
  for (const Case& c : cases) {
    state_ = ListingReaderState();
    run(c.previousFeed, 0, true);
    EXPECT_EQ("Adding data to the database\n", run(c.feed, 2)) << c.label;
    EXPECT_EQ(c.events, stored()) << c.label;
  }
}

TEST_F(ListingTest, PutsPlaceholdersForMissingTexts) {
  const std::string listing =
      "20240312060000\nX\n\n"
      "20240312063000\nSport\nD\n"
      "20240312070000\n\nHej. Du.\n"
      "20240312073000\n";
  EXPECT_EQ(
      "Adding data to the database\n"
      "extended_event_descriptor\nKanal\n20240312060000\n\n"
      "event_name\nKanal\n20240312060000\n\n"
      "extended_event_descriptor\nKanal\n20240312063000\n\n"
      "event_name\nKanal\n20240312070000\n\n",
      run(listing, 3, true));
  state_ = ListingReaderState();
  EXPECT_EQ("Adding data to the database\n", run(listing, 2));
  EXPECT_EQ(Events({"06:00-06:30 [No name][][No descripton]",
                    "06:30-07:00 [Sport][][No descripton]",
                    "07:00-07:30 [No name][Hej.][Du.]"}),
            stored());
}

TEST_F(ListingTest, SplitsTheFirstSentenceOff) {
  std::string at149 = std::string(149, 'a') + ". Rest.\n";
  std::string at160 = std::string(160, 'a') + "." + std::string(38, 'b') + "\n";
  struct Case {
    std::string description;
    std::string shortText;
    std::string longText;
  } cases[] = {
      {"Ett. Tv\xE5.\n", "Ett.", "Tv\xE5.\n"},
      {"Ja. Nej.\n", "Ja. Nej.", "\n"},   // '.' at 2 is no sentence end
      {"Ja.Nej. Mer\n", "Ja.Nej.", "Mer\n"},
      {"Abcd.ef\n", "Abcd.", "ef\n"},      // '.' without a blank after it
      {at149, std::string(149, 'a') + ".", "Rest.\n"},
      {at160, "", at160},
      {"No dot at all\n", "", "No dot at all\n"},
      {"...\n", "", "...\n"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    std::string description = c.description;
    std::string shortText;
    splitDescription(&description, &shortText);
    EXPECT_EQ(c.shortText, shortText) << c.description;
    EXPECT_EQ(c.longText, description) << c.description;
  }
}

// Texts are stored without their line end and without blanks at either end,
// however many; the first sentence is looked for in the trimmed text. A text
// of one character is no text.
TEST_F(ListingTest, TrimsBlanksAndLineEndsAtBothEnds) {
  struct Case {
    std::string name;
    std::string description;
    const char* event;
  } cases[] = {
      {"Aa\n", "   Hej\n", "06:00-06:30 [Aa][][Hej]"},
      {"Aa\n", "          Hej\n", "06:00-06:30 [Aa][][Hej]"},
      {"Aa\n", "         Hej  \n", "06:00-06:30 [Aa][][Hej]"},
      {"Aa\n", "  Abc. Cd.\n", "06:00-06:30 [Aa][Abc.][Cd.]"},
      {"Aa\n", "Abc.    Cd.\n", "06:00-06:30 [Aa][Abc.][Cd.]"},
      {"Aa\n", "Abc.           Cd\n", "06:00-06:30 [Aa][Abc.][Cd]"},
      {"Aa\n", " .\n", "06:00-06:30 [Aa][][No descripton]"},
      {"  Aa \r\n", "Hej\n", "06:00-06:30 [Aa][][Hej]"},
      {" A \n", "Hej\n", "06:00-06:30 [No name][][Hej]"},
      {"\xCE\xA9\n", "Hej\n", "06:00-06:30 [No name][][Hej]"},
      {"\xCE\xA9\xCE\xA9\n", "Hej\n", "06:00-06:30 [\xCE\xA9\xCE\xA9][][Hej]"},
  };
  for (const Case& c : cases) {
    state_ = ListingReaderState();
    eventSettings_.textCoding = TextCoding::kUtf8;
    run("20240312060000\n" + c.name + c.description + "20240312063000\n");
    EXPECT_EQ(Events({c.event}), stored()) << c.description;
  }
}

TEST_F(ListingTest, ReadsLongLinesWholeWithoutShiftingLaterRecords) {
  std::string tenThousand(10000, 'x');
  std::string hundredKilobytes(100 * 1024, 'y');
  const std::string listing = "20240312060000\nAa\n" + tenThousand +
                              "\n"
                              "20240312063000\nBb\n" +
                              hundredKilobytes +
                              "\n"
                              "20240312070000\nCc\nKort text\n"
                              "20240312073000\n";
  EXPECT_EQ("Adding data to the database\n", run(listing));
  std::vector<StoredRow> rows = readRows(dir_.file("epg.db"));
  ASSERT_EQ(3u, rows.size());
  const char* names[] = {"Aa", "Bb", "Cc"};
  const char letters[] = {'x', 'y', 'K'};
  for (size_t i = 0; i < rows.size(); ++i) {
    CheckedRecord event = checkRecord(rows[i].eitData);
    EXPECT_EQ("", event.problem) << i;
    EXPECT_EQ(names[i], event.name) << i;
    EXPECT_EQ(1710223200 + 1800 * static_cast<long>(i), rows[i].startTime) << i;
    EXPECT_EQ(rows[i].startTime + 1800, rows[i].stopTime) << i;
    ASSERT_FALSE(event.longText.empty()) << i;
    EXPECT_EQ(letters[i], event.longText[0]) << i;
    if (i < 2) {
      EXPECT_EQ(std::string(event.longText.size(), letters[i]), event.longText) << i;
    }
  }
  EXPECT_EQ("20240312073000\n", state_.lineBuffer);

  // Only the first 64 KiB of a line are kept: here the last line read.
  run("20240312080000\nDd\n" + hundredKilobytes + "\n");
  EXPECT_EQ(std::string(64 * 1024, 'y'), state_.lineBuffer);
}

TEST_F(ListingTest, ReportsAFailedInsertAndGoesOn) {
  ASSERT_EQ("", execSql(dir_.file("epg.db"),
                        "CREATE TRIGGER refuse BEFORE INSERT ON epgcache "
                        "WHEN new.startTime = 1710223200 BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  EXPECT_EQ("Adding data to the database\n"
            "Could not step (execute) stmt.\n" +
                refusedReport("Nyheter", "Ett.", "Tv\xE5."),
            run("20240312060000\nNyheter\nEtt. Tv\xE5.\n20240312063000\nSport\nSlut.\n"
                "20240312070000\n"));
  EXPECT_EQ(Events({"06:30-07:00 [Sport][Slut.][]"}), stored());
  EXPECT_EQ(1, tally_.stored);
  EXPECT_EQ(1, tally_.notStored);

  // Each text of the report on a line of its own, the placeholders too.
  std::string report = run("20240312060000\n\n\n20240312063000\n");
  EXPECT_NE(std::string::npos, report.find(refusedReport("No name", "", "No descripton")))
      << report;
  EXPECT_EQ(0, tally_.stored);
  EXPECT_EQ(1, tally_.notStored);
}

// With replace, a programme whose changed events cannot be deleted (here a
// trigger refuses the delete, which is no failure of the storage) fails the
// feed as a failed insert of the storage does: reported once, rolled back
// whole, the programmes after it read and counted but not tried. Stored
// beside the events it changes, it would leave the old schedule overlapping
// the new one.
TEST_F(ListingTest, AFailedReplaceLosesTheFeed) {
  eventSettings_.replace = true;
  run("20240312060000\nNyheter\nEtt.\n20240312063000\nSport\nTv\xE5.\n20240312070000\n");
  ASSERT_EQ("", execSql(dir_.file("epg.db"),
                        "CREATE TRIGGER refuse BEFORE DELETE ON epgcache "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  std::string message;
  ASSERT_TRUE(beginFeedTransaction(database_, 0, &message));
  EXPECT_EQ("Adding data to the database\n"
            "SQL ERROR\nDELETE FROM epgcache WHERE ROWID=?\n"
            "Could not replace the events it changes.\n" +
                refusedReport("Nyheter 2", "Ett.", ""),
            run("20240312060000\nNyheter 2\nEtt.\n20240312063000\nSport\nTv\xE5.\n"
                "20240312070000\nFilm\nTre.\n20240312080000\n"));
  EXPECT_TRUE(isFeedLost(database_));
  EXPECT_EQ(3, tally_.read);
  EXPECT_EQ(1, tally_.notStored);
  EXPECT_FALSE(commitFeedTransaction(database_, 0, &message));
  EXPECT_EQ("refused", message);
  ASSERT_EQ("", execSql(dir_.file("epg.db"), "DROP TRIGGER refuse"));
  EXPECT_EQ(Events({"06:00-06:30 [Nyheter][Ett.][]", "06:30-07:00 [Sport][Tv\xE5.][]"}), stored());
}

// What insertEvent says of each programme is printed after the notices its
// statements gave, programme by programme: at debug level 4 the read of the
// service's rows that answers the checks, then the stored event's summary;
// then the next programme's stop, beyond what the columns hold, named
// whatever the debug level.
TEST_F(ListingTest, PrintsEachOutcomeAfterItsStatements) {
  const std::string hyphens = "-----------------------------------------\n";
  const std::string listing =
      "20240312060000\nNyheter\nEtt.\n20240312063000\nSport\nTv\xE5.\n20400101000000\n";
  platform_.drawRandom = [] { return 0x12; };
  EXPECT_EQ("Adding data to the database\n"
            "SELECT startTime, stopTime, eventId FROM epgcache WHERE serviceKey=?1\n" +
                hyphens + "Date: 20240312060000\nName: Nyheter\nShort: Ett.\n" + hyphens +
                "Missing stop or start time.\n",
            run(listing, 4));
  EXPECT_EQ(Events({"06:00-06:30 [Nyheter][Ett.][]"}), stored());
  EXPECT_EQ("Adding data to the database\nMissing stop or start time.\n", run(listing));
  EXPECT_EQ(1, tally_.stored);
  EXPECT_EQ(1, tally_.notStored);
}

// A full disk loses the whole feed at its first failed insert: one report,
// and the programmes after it are read and counted but not tried, so that
// none of them is stored on its own after SQLite rolled the feed back.
TEST_F(ListingTest, AFullDiskLosesTheFeedAtItsFirstFailure) {
  std::string message;
  ASSERT_TRUE(beginFeedTransaction(database_, 0, &message));
  // No page more than the file has now: a disk that is full.
  ASSERT_EQ(SQLITE_OK, database_.runQuery("PRAGMA max_page_count = 1", nullptr, nullptr));
  const std::string text(2000, 'x');
  std::string listing;
  for (int hour = 10; hour < 16; ++hour) {
    listing += "20240312" + std::to_string(hour) + "0000\nProgram\n" + text + "\n";
  }
  listing += "20240312160000\n";
  writeFile(platform_.paths.listingFilePath, listing);
  EventTally tally;
  addListingToDatabase("Kanal", "1:0:1", TimeZone(), eventSettings_, &database_, &state_, platform_,
                       &tally);
  const std::string out = out_.text();
  const size_t report = out.find("database or disk is full\nKanal\n");
  EXPECT_NE(std::string::npos, report) << out;
  EXPECT_EQ(std::string::npos, out.find("database or disk is full", report + 1)) << out;
  EXPECT_TRUE(isFeedLost(database_));
  EXPECT_EQ(6, tally.read);
  EXPECT_EQ(1, tally.notStored);
  EXPECT_LT(tally.stored, 5);
  EXPECT_FALSE(commitFeedTransaction(database_, 0, &message));
  EXPECT_EQ("database or disk is full", message);
  EXPECT_TRUE(stored().empty());
}

}  // namespace

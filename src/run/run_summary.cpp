/*
 * Turns the FeedOutcome records that a run fills into its end-of-run report and its failure check.
 * noteNotDownloaded files each missing day twice: once in the feed's dates and once under the
 * fault of its reason. printRunSummary first finds the widest name so that the header and every
 * row share one feed column. It then prints the table through printRow and one format, and after
 * it, feed by feed, the detail lines. hasFailures stands apart from printing.
 */
#include "run/run_summary.h"

#include "base/text_output.h"

namespace {

// The feed column is as wide as the longest name, at least as wide as its
// heading; the number columns are wide enough for a page of 100,000
// programmes a day for a week.
constexpr size_t kShortestNameColumn = 4;
// One format serves both the header and the rows, so their columns line up: "not stored" fills 10
// of its 12 places.
const char kNumberColumns[] = "%7s%8s%8s%9s%10s%12s\n";

void printRow(const std::string& name, size_t nameWidth, const std::string& days, long read,
              long stored, long already, long replaced, long notStored, FILE* out) {
  printText(name, out);
  // nameWidth is the longest name, so padding never goes negative; a name of "SVT" in a width of 4
  // gets one space.
  for (size_t i = name.size(); i < nameWidth; ++i) fputc(' ', out);
  fprintf(out, kNumberColumns, days.c_str(), std::to_string(read).c_str(),
          std::to_string(stored).c_str(), std::to_string(already).c_str(),
          std::to_string(replaced).c_str(), std::to_string(notStored).c_str());
}

void printDates(const std::string& name, const char* what, const std::vector<DateText>& dates,
                FILE* out) {
  if (dates.empty()) return;
  printText(name, out);
  fputs(what, out);
  for (const DateText& date : dates) {
    fputc(' ', out);
    printText(date, out);
  }
  fputc('\n', out);
}

// Why the feed's days were not downloaded: one reason stands for all of
// them; several are told apart by their dates.
void printDownloadFaults(const FeedOutcome& feed, FILE* out) {
  for (const DownloadFault& fault : feed.downloadFaults) {
    printText(feed.name, out);
    fputs(": download failed", out);
    // With a single reason its dates are those of missingDates, already printed just before, so
    // only several reasons need their dates.
    if (feed.downloadFaults.size() > 1) {
      for (const DateText& date : fault.dates) {
        fputc(' ', out);
        printText(date, out);
      }
    }
    fputs(": ", out);
    printText(fault.reason, out);
    fputc('\n', out);
  }
}

}  // namespace

void noteNotDownloaded(const DateText& date, const std::string& reason, FeedOutcome* feed) {
  feed->missingDates.push_back(date);
  // Faults stay in the order their reasons were first met: days d1 "timeout", d2 "404", d3
  // "timeout" give faults timeout [d1 d3] and 404 [d2].
  for (DownloadFault& fault : feed->downloadFaults) {
    if (fault.reason == reason) {
      fault.dates.push_back(date);
      return;
    }
  }
  feed->downloadFaults.push_back(DownloadFault{reason, {date}});
}

bool hasFailures(const FeedOutcome& feed) {
  // A feed that read no programme fails even with every day downloaded, for instance when every
  // page was empty.
  return !feed.missingDates.empty() || !feed.unreadableDates.empty() ||
         feed.tally.notStored > 0 || feed.tally.read == 0;
}

void printRunSummary(const std::vector<FeedOutcome>& feeds, FILE* out) {
  size_t nameWidth = kShortestNameColumn;
  for (const FeedOutcome& feed : feeds) {
    if (feed.name.size() > nameWidth) nameWidth = feed.name.size();
  }
  fputs("Summary\n", out);
  fputs("feed", out);
  // The loop starts at 4 because "feed" already took four places, kShortestNameColumn.
  for (size_t i = 4; i < nameWidth; ++i) fputc(' ', out);
  fprintf(out, kNumberColumns, "days", "read", "stored", "already", "replaced", "not stored");
  for (const FeedOutcome& feed : feeds) {
    // For example, "6/7" when six of seven asked days were downloaded.
    std::string days = std::to_string(feed.daysFetched) + "/" + std::to_string(feed.daysAsked);
    const EventTally& t = feed.tally;
    printRow(feed.name, nameWidth, days, t.read, t.stored, t.alreadyStored, t.replaced, t.notStored,
             out);
  }
  // The detail lines follow the whole table; printDates prints nothing for an empty list, so a
  // feed without trouble adds no line.
  for (const FeedOutcome& feed : feeds) {
    printDates(feed.name, ": not downloaded", feed.missingDates, out);
    printDownloadFaults(feed, out);
    printDates(feed.name, ": no programme", feed.emptyDates, out);
    printDates(feed.name, ": not readable", feed.unreadableDates, out);
  }
}

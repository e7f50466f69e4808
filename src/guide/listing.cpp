#include "guide/listing.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "base/private_file.h"
#include "base/text_output.h"

namespace {

// A line is read whole, however long, so that a long description never
// shifts the records after it; only its first kLineLimit bytes are kept (a
// stored record holds at most 4 KiB of text anyway).
constexpr size_t kLineLimit = 64 * 1024;

// The description's first sentence ends at a '.' among these positions.
constexpr size_t kFirstSentenceEnd = 3;
constexpr size_t kLastSentenceEnd = 149;

// Leading blanks are trimmed only when fewer than this many.
constexpr size_t kTrimSpan = 10;

// Reads the next line, its LF included, into *line. At the end of the file
// nothing is read and *line keeps the previous line; the file's end-of-file
// indicator is set by the read that reaches the end.
void readLine(FILE* file, std::string* line) {
  int c = getc_unlocked(file);
  if (c == EOF) return;
  line->clear();
  for (;;) {
    if (line->size() < kLineLimit) line->push_back(static_cast<char>(c));
    if (c == '\n') return;
    c = getc_unlocked(file);
    if (c == EOF) return;
  }
}

// Drops up to nine leading blanks; a text opening with ten or more keeps them
// all.
void trimLeadingBlanks(std::string* text) {
  for (size_t i = 0; i < kTrimSpan; ++i) {
    if (i >= text->size() || (*text)[i] != ' ') {
      text->erase(0, i);
      return;
    }
  }
}

void printPlaceholderNotice(const char* what, const FeedSettings& feed,
                            const std::string& startText, FILE* out) {
  fputs(what, out);
  fputc('\n', out);
  printText(feed.name, out);
  fputc('\n', out);
  printText(startText, out);
  fputc('\n', out);
}

void printErrorReport(const FeedSettings& feed, EpgDatabase* database,
                      const std::string& startText, const std::string& stopText,
                      const std::string& nameText, const std::string& shortText,
                      const std::string& descriptionText, FILE* out) {
  printHyphenLine(out);
  fputs(sqlite3_errmsg(database->handle), out);
  fputc('\n', out);
  printText(feed.name, out);
  fputc('\n', out);
  printText(feed.skey, out);
  fputc('\n', out);
  printText(startText, out);
  printText(stopText, out);
  printText(nameText, out);
  fputs("Short:", out);
  printText(shortText, out);
  fputs("\nLong:", out);
  printText(descriptionText, out);
  printHyphenLine(out);
  database->releaseErrorText();
}

}  // namespace

void splitDescription(std::string* description, std::string* shortText) {
  const std::string& text = *description;
  for (size_t j = kFirstSentenceEnd; j <= kLastSentenceEnd && j + 1 < text.size(); ++j) {
    if (text[j] == '.' && text[j + 1] == ' ') {
      shortText->assign(text, 0, j + 1);
      description->erase(0, j + 2);
      return;
    }
  }
  for (size_t i = kFirstSentenceEnd; i <= kLastSentenceEnd && i < text.size(); ++i) {
    if (text[i] == '.') {
      shortText->assign(text, 0, i + 1);
      description->erase(0, i + 1);
      return;
    }
  }
}

void addListingToDatabase(const FeedSettings& feed, const RunOptions& options,
                          const EventSettings& eventSettings, EpgDatabase* database,
                          ListingReaderState* state, const Platform& platform) {
  FILE* out = platform.out;
  fputs("Adding data to the database\n", out);
  FILE* file = openPrivateFile(platform.listingFilePath, O_RDONLY, "rb");
  if (file == nullptr) return;

  std::string& line = state->lineBuffer;
  std::string startText;
  std::string nameText;
  std::string descriptionText;
  std::string shortText;
  std::string stopText;

  readLine(file, &line);
  startText = line;
  // A read error ends the file as its end does, instead of repeating a line
  // for ever.
  while (!feof(file) && !ferror(file)) {
    readLine(file, &line);
    nameText = line;
    shortText.clear();
    readLine(file, &line);
    descriptionText = line;
    readLine(file, &line);
    stopText = line;

    // At the end of the file the stop read repeats the description line.
    bool keep = stopText != descriptionText;
    if (keep && (stopText == state->previousStop || startText == state->previousStart)) {
      if (options.debugLevel >= 2) {
        printText(feed.name, out);
        fputc(' ', out);
        printText(startText, out);
        fputs("Removing dupe time \n", out);
      }
      keep = false;
    }

    if (keep) {
      if (descriptionText.size() <= 2) {
        if (options.debugLevel >= 3) {
          printPlaceholderNotice("extended_event_descriptor", feed, startText, out);
        }
        descriptionText = "No descripton";
      }
      if (nameText.size() <= 2) {
        if (options.debugLevel >= 3) printPlaceholderNotice("event_name", feed, startText, out);
        nameText = "No name";
      }
      splitDescription(&descriptionText, &shortText);
      trimLeadingBlanks(&descriptionText);
      trimLeadingBlanks(&shortText);

      if (!options.pretend && database != nullptr) {
        database->lastResult =
            insertEvent(*database, eventSettings, platform, feed.skey, startText, stopText,
                        nameText, shortText, descriptionText, 1);
        if (database->lastResult != 0) {
          printErrorReport(feed, database, startText, stopText, nameText, shortText,
                           descriptionText, out);
        }
      }
    }

    state->previousStart = startText;
    state->previousStop = stopText;
    startText = stopText;
  }

  fclose(file);
  remove(platform.listingFilePath.c_str());
}

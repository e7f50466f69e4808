#include "guide/listing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/private_file.h"
#include "base/text_output.h"
#include "epgdb/feed_store.h"

namespace {

// A line is read whole, however long, so that a long description never
// shifts the records after it; only its first kLineLimit bytes are kept (a
// stored record holds at most 4 KiB of text anyway).
constexpr size_t kLineLimit = 64 * 1024;

// The description's first sentence ends at a '.' among these positions.
constexpr size_t kFirstSentenceEnd = 3;
constexpr size_t kLastSentenceEnd = 149;


// The listing file read a block at a time: a line's end is found with
// memchr in the block instead of reading the file byte by byte, which was
// one of the larger costs of storing a feed.
class LineReader {
 public:
  explicit LineReader(FILE* file) : file_(file) {}

  // Reads the next line, its LF included, into *line. At the end of the
  // file (or at a read error) nothing is read and *line keeps the previous
  // line; ended() is true from the read that reached the end on.
  void readLine(std::string* line) {
    if (at_ == end_ && !refill()) return;
    line->clear();
    for (;;) {
      const char* from = block_ + at_;
      const size_t left = end_ - at_;
      const char* lineEnd = static_cast<const char*>(memchr(from, '\n', left));
      const size_t taken = lineEnd != nullptr ? static_cast<size_t>(lineEnd - from) + 1 : left;
      if (line->size() < kLineLimit) line->append(from, std::min(taken, kLineLimit - line->size()));
      at_ += taken;
      if (lineEnd != nullptr || !refill()) return;
    }
  }

  bool ended() const { return ended_; }

 private:
  // Reads the next block; false (and ended() true) when there is none.
  bool refill() {
    at_ = 0;
    end_ = fread(block_, 1, sizeof(block_), file_);
    ended_ = end_ == 0;
    return !ended_;
  }

  FILE* file_;
  char block_[16 * 1024];
  size_t at_ = 0;
  size_t end_ = 0;
  bool ended_ = false;
};

// A listing line as a stored text: without its line end and without blanks
// at either end (the scraper writes none, but a line may come from
// elsewhere).
void trimText(std::string* text) {
  size_t end = text->size();
  while (end > 0 && ((*text)[end - 1] == '\n' || (*text)[end - 1] == '\r' ||
                     (*text)[end - 1] == ' ')) {
    --end;
  }
  size_t begin = 0;
  while (begin < end && (*text)[begin] == ' ') ++begin;
  text->assign(*text, begin, end - begin);
}

// Whether a text is too short to be a real name or description: no
// character, or a single one (one UTF-8 character may take several bytes).
bool holdsNoText(const std::string& text) {
  size_t characters = 0;
  for (unsigned char byte : text) {
    characters += (byte & 0xC0) != 0x80;
    if (characters > 1) return false;  // a second character: no need to count on
  }
  return true;
}

void printPlaceholderNotice(const char* what, const std::string& feedName,
                            const std::string& startLine, FILE* out) {
  fputs(what, out);
  fputc('\n', out);
  printText(feedName, out);
  fputc('\n', out);
  printText(startLine, out);
  fputc('\n', out);
}

// The report after a failed insert: a hyphen line, SQLite's message, the
// feed's name, the programme's service key, times and texts, a hyphen line.
void printErrorReport(const std::string& feedName, const Programme& programme,
                      const char* errorMessage, FILE* out) {
  printHyphenLine(out);
  fputs(errorMessage, out);
  fputc('\n', out);
  printText(feedName, out);
  fputc('\n', out);
  printText(programme.serviceKey, out);
  fputc('\n', out);
  printText(programme.startText, out);
  fputc('\n', out);
  printText(programme.stopText, out);
  fputc('\n', out);
  printText(programme.name, out);
  fputs("\nShort:", out);
  printText(programme.shortText, out);
  fputs("\nLong:", out);
  printText(programme.longText, out);
  fputc('\n', out);
  printHyphenLine(out);
}

// One record as read: its time line, its description line and the next
// time line, its stop, line ends and all; and the times of the two lines.
struct RecordLines {
  const std::string* start;
  const std::string* description;
  const std::string* stop;
  Instant startInstant;
  Instant stopInstant;
};

// Whether the record is one to store: not the file's end (its stop read
// repeated the description line) and not a duplicate of the record before
// it: the same start or stop to the minute, however the lines write it.
bool isNewRecord(const RecordLines& record, const ListingReaderState& state,
                 const std::string& feedName, int debugLevel, FILE* out) {
  if (*record.stop == *record.description) return false;
  if (!state.hasPrevious || (record.stopInstant != state.previousStop &&
                             record.startInstant != state.previousStart)) {
    return true;
  }
  if (debugLevel >= 2) {
    printText(feedName, out);
    fputc(' ', out);
    printText(*record.start, out);
    fputs("Removing dupe time \n", out);
  }
  return false;
}

// A time line as a Programme shows it: without its line end.
GuideTimestamp shownTime(const std::string& line) {
  size_t end = line.size();
  while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r')) --end;
  return line.substr(0, end);
}

// Puts placeholders for texts the page did not give and splits the
// description into short and long text. The notices show the record's time
// line as read.
void completeTexts(Programme* programme, const std::string& startLine,
                   const std::string& feedName, int debugLevel, FILE* out) {
  trimText(&programme->name);
  trimText(&programme->longText);
  if (holdsNoText(programme->longText)) {
    if (debugLevel >= 3) {
      printPlaceholderNotice("extended_event_descriptor", feedName, startLine, out);
    }
    programme->longText = kNoDescriptionPlaceholder;
  }
  if (holdsNoText(programme->name)) {
    if (debugLevel >= 3) printPlaceholderNotice("event_name", feedName, startLine, out);
    programme->name = kNoNamePlaceholder;
  }
  splitDescription(&programme->longText, &programme->shortText);
  trimText(&programme->longText);
  trimText(&programme->shortText);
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

EventOutcome insertProgramme(EpgDatabase& database, const EventSettings& eventSettings,
                             const Platform& platform, const std::string& feedName,
                             const Programme& programme, EventTally* tally) {
  const EventResult result = insertEvent(database, eventSettings, platform, programme, tally);
  // The insert's own notices come first; most programmes are stored with
  // nothing to say.
  OutputLines& lines = database.lines();
  if (!lines.empty()) printOutputLines(&lines, platform.out, platform.err);
  if (!result.message.empty()) printText(result.message, platform.out);
  if (result.outcome == EventOutcome::kFailed) {
    printErrorReport(feedName, programme, database.errorMessage(), platform.out);
    loseFeedOnStorageFault(database, eventSettings.debugLevel);
  } else if (result.outcome == EventOutcome::kReplaceFailed) {
    printErrorReport(feedName, programme, database.errorMessage(), platform.out);
    loseFeed(database, eventSettings.debugLevel);
  }
  // The rollback of a lost feed is echoed.
  if (!lines.empty()) printOutputLines(&lines, platform.out, platform.err);
  return result.outcome;
}

void addListingToDatabase(const std::string& feedName, const std::string& serviceKey,
                          const TimeZone& feedZone, const EventSettings& eventSettings,
                          EpgDatabase* database, ListingReaderState* state,
                          const Platform& platform, EventTally* tally) {
  FILE* out = platform.out;
  const int debugLevel = eventSettings.debugLevel;
  fputs("Adding data to the database\n", out);
  FILE* file = openPrivateFile(platform.paths.listingFilePath, O_RDONLY, "rb");
  if (file == nullptr) return;

  state->hasPrevious = false;
  std::string& line = state->lineBuffer;
  Programme programme;
  programme.serviceKey = serviceKey;
  LineReader lines(file);
  lines.readLine(&line);
  std::string start = line;
  std::string description;
  std::string stop;
  // Each time line becomes an instant once: a record's start is the stop
  // of the record before.
  Instant startInstant = instantOfGuideTime(feedZone, start);
  // A read error ends the file as its end does, instead of repeating a line
  // for ever.
  while (!lines.ended()) {
    lines.readLine(&line);
    programme.name = line;
    programme.shortText.clear();
    lines.readLine(&line);
    description = line;
    lines.readLine(&line);
    stop = line;
    const Instant stopInstant = instantOfGuideTime(feedZone, stop);

    if (isNewRecord({&start, &description, &stop, startInstant, stopInstant}, *state, feedName,
                    debugLevel, out)) {
      programme.start = startInstant;
      programme.stop = stopInstant;
      programme.startText = shownTime(start);
      programme.stopText = shownTime(stop);
      programme.longText = description;
      completeTexts(&programme, start, feedName, debugLevel, out);
      if (tally != nullptr) ++tally->read;
      if (database != nullptr && !isFeedLost(*database)) {
        insertProgramme(*database, eventSettings, platform, feedName, programme, tally);
      }
    }

    state->hasPrevious = true;
    state->previousStart = startInstant;
    state->previousStop = stopInstant;
    start.swap(stop);
    startInstant = stopInstant;
  }

  fclose(file);
  remove(platform.paths.listingFilePath.c_str());
}

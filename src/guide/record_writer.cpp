#include "guide/record_writer.h"

#include <algorithm>
#include <cstring>

#include "base/calendar.h"
#include "guide/page_text.h"

namespace {

// 1 for the bytes a clock keeps, 0 for its separators ':' and '.'.
struct ClockBytes {
  unsigned char of[256];
};

constexpr ClockBytes makeKeptInClock() {
  ClockBytes kept{};
  for (int byte = 0; byte < 256; ++byte) kept.of[byte] = byte != ':' && byte != '.';
  return kept;
}

constexpr ClockBytes kKeptInClock = makeKeptInClock();

// The characters of UTF-8 text: its bytes that do not continue a character.
size_t utf8Length(const char* text, size_t size) {
  size_t characters = 0;
  for (size_t i = 0; i < size; ++i) {
    characters += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  }
  return characters;
}

}  // namespace

RecordWriter::RecordWriter(FILE* listing, const DateText& pageDate, long locklen, int debugLevel,
                           ListingTail* tail, FILE* out)
    : listing_(listing),
      pageDate_(pageDate),
      locklen_(locklen),
      debugLevel_(debugLevel),
      tail_(tail),
      out_(out) {}

// The listing's block: bytes are gathered in it and handed to the stream
// whole; these run for every line written, so they are inlined.
inline void RecordWriter::write(const char* bytes, size_t length) {
  if (blockUsed_ + length > kListingBlock) {
    flushListing();
    if (length > kListingBlock) {
      fwrite(bytes, 1, length, listing_);
      return;
    }
  }
  memcpy(&listingBlock_[blockUsed_], bytes, length);
  blockUsed_ += length;
}

// Bytes and the byte that ends them, in one step when they fit the block.
inline void RecordWriter::writeLine(const char* bytes, size_t length, char end) {
  if (blockUsed_ + length + 1 > kListingBlock) {
    write(bytes, length);
    write(end);
    return;
  }
  char* at = &listingBlock_[blockUsed_];
  memcpy(at, bytes, length);
  at[length] = end;
  blockUsed_ += length + 1;
}

inline void RecordWriter::write(char byte) {
  if (blockUsed_ == kListingBlock) flushListing();
  listingBlock_[blockUsed_++] = byte;
}

inline void RecordWriter::flushListing() {
  fwrite(listingBlock_.data(), 1, blockUsed_, listing_);
  blockUsed_ = 0;
}

// The text of a run's raw bytes, in text_.
RunView RecordWriter::decodeText(RunView raw) {
  if (text_.size() < decodedTextRoom(raw.size)) text_.resize(decodedTextRoom(raw.size));
  return {text_.data(), decodeRunText(raw.bytes, raw.size, charset_, &text_[0])};
}

void RecordWriter::applyClockRule(RunView run, RunView raw, bool runIsText) {
  // The clock's separators go; the bytes between them are copied once.
  // A joined clock's run holds the whole programme name, so this runs over
  // many bytes: one table look-up a byte, no branch.
  if (clock_.size() < run.size) clock_.resize(run.size);
  char* const start = &clock_[0];
  char* kept = start;
  for (size_t i = 0; i < run.size; ++i) {
    const unsigned char byte = static_cast<unsigned char>(run.bytes[i]);
    *kept = static_cast<char>(byte);
    kept += kKeptInClock.of[byte];
  }
  clockSize_ = static_cast<size_t>(kept - start);
  // The clock's length in characters, which locklen counts: a run's kept
  // bytes hold the page's Swedish letters as one byte each, its decoded
  // text (UTF-8) in two.
  const size_t length = runIsText ? utf8Length(start, clockSize_) : clockSize_;
  if (debugLevel_ >= 1) fprintf(out_, "Size on clock: %i \n", static_cast<int>(length));
  if (locklen_ != 0 && static_cast<long>(length) != locklen_) {
    if (debugLevel_ >= 1) fputs("Skipping because of locklen\n", out_);
    return;
  }
  if (clockSize_ > 5) {
    writeJoinedClock(runIsText ? run : decodeText(raw));
  } else if (afterOptionTag_) {
    if (debugLevel_ >= 1) fputs("Form date ignored\n", out_);
  } else {
    writeClockAlone();
  }
}

void RecordWriter::writeJoinedClock(RunView text) {
  // The clock ends where two bytes in a row are not digits, so that
  // '2000 24 timmar' keeps '2000 24' as its clock.
  const RunView run = {clock_.data(), clockSize_};
  size_t split = 0;
  size_t clockDigits = 0;
  while (split < run.size && (digitAt(run, split) || digitAt(run, split + 1))) {
    clockDigits += digitAt(run, split);
    ++split;
  }
  recordStep_ = RecordStep::kJoinedDescription;
  joinedTextWritten_ = false;
  rollOver(clock_[0]);
  completeRecord(false);
  writeTimeLine(run.bytes, split);
  // The name is the run's text after the clock's digits and the separators
  // and blanks that follow them.
  size_t name = 0;
  for (size_t digits = 0; name < text.size && digits < clockDigits; ++name) {
    digits += isDigit(text.bytes[name]);
  }
  while (name < text.size &&
         (text.bytes[name] == ' ' || text.bytes[name] == ':' || text.bytes[name] == '.')) {
    ++name;
  }
  writeLine(text.bytes + name, text.size - name, '\n');
  *tail_ = ListingTail::kDescriptionLineOpen;
  printTimeLine(run.bytes, split);
}

void RecordWriter::writeClockAlone() {
  recordStep_ = RecordStep::kNameDue;
  completeRecord(true);
  rollOver(clock_[0]);
  writeTimeLine(clock_.data(), clockSize_);
  *tail_ = ListingTail::kTimeLineOnly;
  printTimeLine(clock_.data(), clockSize_);
}

// Ends the record before a time line with the lines it still lacks: a
// programme that got a name but no description gets "No data", one without
// a name an empty name line (which the listing reader fills in), and a
// joined clock's description line its LF.
void RecordWriter::completeRecord(bool clockAlone) {
  switch (*tail_) {
    case ListingTail::kRecordComplete:
      break;
    case ListingTail::kTimeLineOnly:
      write("\nNo data\n", 9);
      break;
    case ListingTail::kNameLineWritten:
      write("No data\n", 8);
      break;
    case ListingTail::kDescriptionLineOpen:
      // A joined programme without description text gets "No data" when a
      // clock alone follows; one with text keeps its text alone.
      if (clockAlone && descriptionOpen_ && !joinedTextWritten_) {
        write("No data\n", 8);
      } else {
        write('\n');
      }
      break;
  }
  *tail_ = ListingTail::kRecordComplete;
}

void RecordWriter::takeText(RunView raw) {
  // A run that no programme takes is not decoded.
  if (recordStep_ == RecordStep::kNoProgramme) return;
  writeText(decodeText(raw));
}

void RecordWriter::writeText(RunView run) {
  switch (recordStep_) {
    case RecordStep::kNoProgramme:
      return;
    case RecordStep::kNameDue:
      writeLine(run.bytes, run.size, '\n');
      *tail_ = ListingTail::kNameLineWritten;
      recordStep_ = RecordStep::kDescriptionDue;
      descriptionOpen_ = true;
      return;
    case RecordStep::kDescriptionDue:
      writeLine(run.bytes, run.size, '\n');
      *tail_ = ListingTail::kRecordComplete;
      recordStep_ = RecordStep::kNoProgramme;
      descriptionOpen_ = false;
      return;
    case RecordStep::kJoinedDescription:
      // The line stays open for the runs after it, one blank between two;
      // the next time line ends it.
      if (run.size > 0) {
        if (joinedTextWritten_) write(' ');
        write(run.bytes, run.size);
        joinedTextWritten_ = true;
      }
      descriptionOpen_ = true;
      return;
  }
}

// A page lists one evening into the small hours: a clock starting with '0'
// after a later hour belongs to the next day.
void RecordWriter::rollOver(char firstClockByte) {
  if (firstClockByte != '0') {
    lateHourSeen_ = true;
  } else if (lateHourSeen_) {
    nextDate(&pageDate_);
    lateHourSeen_ = false;
  }
}

void RecordWriter::writeTimeLine(const char* clock, size_t length) {
  write(pageDate_.data(), pageDate_.size());
  write(clock, length);
  write("00\n", 3);
}

// The debug copy of a time line.
void RecordWriter::printTimeLine(const char* clock, size_t length) {
  if (debugLevel_ < 1) return;
  fwrite(pageDate_.data(), 1, pageDate_.size(), out_);
  fwrite(clock, 1, length, out_);
  fputs("00\n", out_);
}

void RecordWriter::finish() { flushListing(); }


// The records of a guide page: what each text run of the page becomes in the
// listing file, decided from the run's shape, and the listing bytes written.
// A clock opens a programme; the runs after it are its name and description,
// in one of two layouts (a clock alone, or a clock joined with the name in
// one run). The page scraper finds the runs and hands each over at its end;
// the listing file's layout is described at the top of guide/listing.h.
//
// Listing bytes wait in a block of kListingBlock bytes before they go to the
// stream, so that the many short lines of a page cost few stream calls;
// finish() hands over what is left.
#ifndef ORVANE_GUIDE_RECORD_WRITER_H_
#define ORVANE_GUIDE_RECORD_WRITER_H_

#include <cstddef>
#include <cstdio>
#include <string>

#include "base/time_texts.h"
#include "guide/page_charset.h"

// How far the listing file has got with its last record: the caller keeps it
// from one page of a feed to the next, and every time line first completes
// the record left open before it. A feed starts at kRecordComplete.
enum class ListingTail {
  kRecordComplete,       // the next line written is a time line
  kTimeLineOnly,         // a clock alone whose name has not come: "\nNo data\n" completes it
  kNameLineWritten,      // a clock-alone programme without description: "No data\n"
  kDescriptionLineOpen,  // a joined clock's description line, still without its LF
};

// A run's bytes as examined: kept bytes in place, or a decoded copy.
struct RunView {
  const char* bytes;
  size_t size;
};

// How many of a run's first bytes tell whether it is a clock.
constexpr size_t kClockSpan = 5;

// Listing bytes are gathered and handed to the stream in blocks of this size.
constexpr size_t kListingBlock = 64 * 1024;

class RecordWriter {
 public:
  // Records go to `listing`, debug lines (debugLevel 1 and up) to `out`.
  // pageDate is the day the page is for; locklen 0 means any clock length;
  // *tail is the feed's listing position, read and updated with every line.
  RecordWriter(FILE* listing, const DateText& pageDate, long locklen, int debugLevel,
               ListingTail* tail, FILE* out);

  // The charset the page's text is read in; UTF-8 until it is set.
  void setCharset(const PageCharset& charset) { charset_ = charset; }

  // Whether a run whose first kClockSpan kept bytes are head[0, kClockSpan)
  // becomes a name or a description, or is dropped, whatever bytes follow
  // them: takeRun reads no more of such a run's kept bytes than these, and
  // takeText serves for it.
  bool isTextWhateverFollows(const char* head) const {
    if (recordStep_ == RecordStep::kNameDue) return true;
    const RunView span = {head, kClockSpan};
    return !referenceInClockSpan(span) && !looksLikeClock(span);
  }

  // One text run at its end. `kept` is its bytes as the scraper keeps them
  // (blanks folded, tabs and line ends dropped, the lone bytes of broken
  // Swedish letters as their ISO 8859-1 letters, at most the run's first
  // kRunLimit bytes, at least 3), `referenceSeen` whether they hold a '&',
  // `raw` its bytes as the page has them, of which the text is made.
  // `afterOptionTag` tells that the tag before the run held "option value",
  // whose dates look like clocks but are not programmes.
  void takeRun(RunView kept, bool referenceSeen, RunView raw, bool afterOptionTag);

  // A run that isTextWhateverFollows told is text, by its raw bytes.
  void takeText(RunView raw);

  // Hands the listing bytes still waiting to the stream.
  void finish();

 private:
  // What the next text run that is not a clock becomes. A clock alone takes
  // its name and its description from the two runs after it; a joined
  // clock's run holds its name, and every later run goes on its description
  // line until the next clock.
  enum class RecordStep {
    kNoProgramme,        // no programme open: the run is dropped
    kNameDue,            // a clock alone was written: the run is its name, clock-like or not
    kDescriptionDue,     // a clock alone's name was written: the run is its description
    kJoinedDescription,  // a joined clock was written: the run joins its description line
  };

  // The shape of a run's first bytes. They are read for every run of a
  // page, so the byte loop has them inline.
  static bool isDigit(char byte) { return byte >= '0' && byte <= '9'; }
  // A position past the end of the text holds no byte and so no digit.
  static bool digitAt(const RunView& text, size_t position) {
    return position < text.size && isDigit(text.bytes[position]);
  }
  // Two digits, then two more either at once ('0605') or after one byte
  // ('06.05'). Reads no byte beyond the first kClockSpan.
  static bool looksLikeClock(const RunView& run) {
    return digitAt(run, 0) && digitAt(run, 1) &&
           (digitAt(run, 2) ? digitAt(run, 3) : digitAt(run, 3) && digitAt(run, 4));
  }
  // Whether one of the first kClockSpan bytes, all that looksLikeClock
  // reads, is a '&'. A loop of its own: for five bytes a call to memchr
  // costs more than the search, and most runs with a reference come here.
  static bool referenceInClockSpan(const RunView& run) {
    const size_t span = run.size < kClockSpan ? run.size : kClockSpan;
    for (size_t i = 0; i < span; ++i) {
      if (run.bytes[i] == '&') return true;
    }
    return false;
  }

  RunView decodeText(RunView raw);
  void applyClockRule(RunView run, RunView raw, bool runIsText);
  void writeJoinedClock(RunView text);
  void writeClockAlone();
  void writeText(RunView text);
  void completeRecord(bool clockAlone);
  void rollOver(char firstClockByte);
  void writeTimeLine(const char* clock, size_t length);
  void printTimeLine(const char* clock, size_t length);
  void write(const char* bytes, size_t length);
  void writeLine(const char* bytes, size_t length, char end);
  void write(char byte);
  void flushListing();

  FILE* listing_;
  DateText pageDate_;  // moved on by a day at every roll-over
  long locklen_;
  int debugLevel_;
  ListingTail* tail_;  // the feed's listing position, across its pages
  FILE* out_;

  std::string listingBlock_ = std::string(kListingBlock, '\0');  // listing bytes not yet
  size_t blockUsed_ = 0;                                            // handed to the stream
  // The clock text of a clock run: clock_[0, clockSize_). It grows to the
  // longest clock run seen and is not shrunk.
  std::string clock_;
  size_t clockSize_ = 0;
  RecordStep recordStep_ = RecordStep::kNoProgramme;
  bool afterOptionTag_ = false;     // the tag before the run in hand held "option value"
  bool descriptionOpen_ = false;    // a run was written and no description has closed it
  bool lateHourSeen_ = false;       // a clock not starting with '0' came since the last roll-over
  bool joinedTextWritten_ = false;  // the open joined programme's description has text
  PageCharset charset_;
  // A run's text as decodeRunText makes it; grows to the longest run seen.
  std::string text_;
};

// In the header so that it joins the scraper's byte loop: it runs for every
// run of a page that may be a clock, and what it calls is out of line.
inline void RecordWriter::takeRun(RunView run, bool referenceSeen, RunView raw, bool afterOptionTag) {
  // Kept for the clock rule rather than passed on: a seventh argument would
  // go on the stack, and the byte loop that this joins would lose a register.
  afterOptionTag_ = afterOptionTag;
  // Right after a clock alone any run is the name, clock-like or not.
  if (recordStep_ == RecordStep::kNameDue) {
    takeText(raw);
    return;
  }
  // A run without a reference is told by its kept bytes: their digits and
  // separators are its characters' own.
  if (!referenceSeen) {
    if (looksLikeClock(run)) {
      applyClockRule(run, raw, false);
    } else {
      takeText(raw);
    }
    return;
  }
  // A reference changes nothing before it: a run whose first five kept
  // bytes hold none and show no clock is text whatever follows.
  if (!referenceInClockSpan(run) && !looksLikeClock(run)) {
    takeText(raw);
    return;
  }
  // Otherwise the run is decoded once, and its clock, its name and its text
  // all come from those characters: a reference is a digit of a clock only
  // when it stands for one ("&#48;" for '0'; "&#306;0:00" is no clock). A
  // run that begins with a blank is never a clock, as without references.
  const RunView text = decodeText(raw);
  if (run.bytes[0] != ' ' && looksLikeClock(text)) {
    applyClockRule(text, raw, true);
  } else {
    writeText(text);
  }
}

#endif  // ORVANE_GUIDE_RECORD_WRITER_H_

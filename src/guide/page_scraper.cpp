#include "guide/page_scraper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "base/calendar.h"
#include "base/private_file.h"
#include "guide/page_text.h"

namespace {

// A tag holding this text opens an entry of a date selection list, whose
// dates ('12.03') look like clocks but are not programmes.
constexpr char kOptionValue[] = "option value";
constexpr int kOptionLength = sizeof(kOptionValue) - 1;

// A byte automaton that finds kOptionValue in a tag of any length while the
// tag is read, without keeping the tag. State n means the first n bytes of the
// text have just been matched; the last state is final and never left.
struct OptionValueMatcher {
  unsigned char next[kOptionLength + 1][256];

  OptionValueMatcher() {
    const unsigned char* text = reinterpret_cast<const unsigned char*>(kOptionValue);
    memset(next, 0, sizeof(next));
    next[0][text[0]] = 1;
    int fallback = 0;  // the state reached by the current match minus its first byte
    for (int state = 1; state < kOptionLength; ++state) {
      memcpy(next[state], next[fallback], sizeof(next[state]));
      next[state][text[state]] = static_cast<unsigned char>(state + 1);
      fallback = next[fallback][text[state]];
    }
    memset(next[kOptionLength], kOptionLength, sizeof(next[kOptionLength]));
  }
};

const OptionValueMatcher& optionValueMatcher() {
  static const OptionValueMatcher matcher;
  return matcher;
}

// How the byte loop treats each byte value: kept as it is, a blank, dropped
// (tab, line end, carriage return), or one of the few bytes that need their
// own handling.
enum ByteKind : unsigned char { kKeptByte, kBlankByte, kDroppedByte, kOtherByte };

struct ByteKinds {
  ByteKind of[256];
};

constexpr ByteKinds makeByteKinds() {
  ByteKinds kinds{};
  for (int byte = 0; byte < 256; ++byte) kinds.of[byte] = kKeptByte;
  kinds.of[static_cast<int>(' ')] = kBlankByte;
  // '&' is kept too, but noted so that runs without references skip their
  // decoding; 0xA4, 0xA5 and 0xB6 are kept folded.
  for (int byte : {int{'<'}, int{'&'}, 0xC3, 0xA4, 0xA5, 0xB6}) kinds.of[byte] = kOtherByte;
  // Tabs, line ends and carriage returns are dropped.
  for (int byte : {int{'\t'}, int{'\n'}, int{'\r'}}) kinds.of[byte] = kDroppedByte;
  return kinds;
}

constexpr ByteKinds kByteKinds = makeByteKinds();

// The bytes after which the byte loop has no blank pending, whatever came
// before them: kept bytes, '&', and the lone letter bytes it folds. (A UTF-8
// lead byte 0xC3 is not one: without a partner it is dropped.)
struct BlankSettlers {
  bool of[256];
};

constexpr BlankSettlers makeBlankSettlers() {
  BlankSettlers settlers{};
  for (int byte = 0; byte < 256; ++byte) settlers.of[byte] = kByteKinds.of[byte] == kKeptByte;
  for (int byte : {int{'&'}, 0xA4, 0xA5, 0xB6}) settlers.of[byte] = true;
  return settlers;
}

constexpr BlankSettlers kBlankSettlers = makeBlankSettlers();

// The byte that follows the last byte read into the page buffer.
constexpr unsigned char kBlockGuard = '<';

// The bytes at which a tag's fast loop stops: its end, the first byte of
// "option value", and the guard.
struct TagStops {
  bool of[256];
};

constexpr TagStops makeTagStops() {
  TagStops stops{};
  stops.of[static_cast<int>('>')] = true;
  stops.of[static_cast<int>(kOptionValue[0])] = true;
  stops.of[kBlockGuard] = true;
  return stops;
}

constexpr TagStops kTagStops = makeTagStops();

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

bool isDigit(char byte) { return byte >= '0' && byte <= '9'; }

// A run's bytes as examined: kept bytes in place, or a decoded copy.
struct RunView {
  const char* bytes;
  size_t size;
};

// The characters of UTF-8 text: its bytes that do not continue a character.
size_t utf8Length(const char* text, size_t size) {
  size_t characters = 0;
  for (size_t i = 0; i < size; ++i) {
    characters += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  }
  return characters;
}

// How many of a run's first bytes tell whether it is a clock.
constexpr size_t kClockSpan = 5;

// A position past the end of the text holds no byte and so no digit.
bool digitAt(const RunView& text, size_t position) {
  return position < text.size && isDigit(text.bytes[position]);
}

// Two digits, then two more either at once ('0605') or after one byte
// ('06.05'). Reads no byte beyond the first kClockSpan.
inline bool looksLikeClock(const RunView& run) {
  return digitAt(run, 0) && digitAt(run, 1) &&
         (digitAt(run, 2) ? digitAt(run, 3) : digitAt(run, 3) && digitAt(run, 4));
}

// Whether one of the first kClockSpan bytes, all that looksLikeClock reads,
// is a '&'. A loop of its own: for five bytes a call to memchr costs more
// than the search, and most runs with a reference come here.
bool referenceInClockSpan(const RunView& run) {
  const size_t span = std::min(run.size, kClockSpan);
  for (size_t i = 0; i < span; ++i) {
    if (run.bytes[i] == '&') return true;
  }
  return false;
}

// Listing bytes are gathered and handed to the stream in blocks of this size,
// so that the many short lines of a page cost few stream calls.
constexpr size_t kListingBlock = 64 * 1024;

// The page is read from its stream in blocks of this size.
constexpr size_t kReadBlock = 64 * 1024;

// The state of one page. The page's records are decided from each text run's
// shape: a clock opens a programme, the runs after it are its name and
// description, in one of two layouts (clock alone, or clock joined with the
// name in one run).
class PageScraper {
 public:
  PageScraper(FILE* listing, const DateText& pageDate, long locklen, int debugLevel,
              ListingTail* tail, FILE* out, const std::string& charset)
      : listing_(listing),
        pageDate_(pageDate),
        locklen_(locklen),
        debugLevel_(debugLevel),
        tail_(tail),
        out_(out) {
    charsetSettled_ = !charset.empty() && findPageCharset(charset, &charset_);
  }

  void scrape(FILE* page);

 private:
  // What the next text run that is not a clock becomes. A clock alone takes
  // its name and its description from the two runs after it; a joined
  // clock's run holds its name, and every later run goes on its description
  // line until the next clock.
  enum class RecordStep {
    kNoProgramme,       // no programme open: the run is dropped
    kNameDue,            // a clock alone was written: the run is its name, clock-like or not
    kDescriptionDue,     // a clock alone's name was written: the run is its description
    kJoinedDescription,  // a joined clock was written: the run joins its description line
  };

  // What the byte loop knows of a run's shape. Most runs are names and
  // descriptions, and what examineRun makes of them comes from their raw
  // bytes alone: once a run's first kClockSpan kept bytes show that it is
  // such a text, its later bytes need not be kept.
  enum class RunShape {
    kUndecided,   // not yet looked at: fewer than kClockSpan bytes kept
    kClockLike,   // may be a clock: every byte is kept
    kText,        // text whatever follows: the rest of it may be passed over
    kPassedOver,  // passed over up to its last bytes in this block
  };

  // One block of the page in memory, followed by a '<' that stands guard:
  // the byte loops stop at every '<' anyway, so they need no test for the
  // end of the block on each byte.
  struct PageBlock {
    unsigned char bytes[kReadBlock + 1];
    const unsigned char* end;  // after the last byte read
  };

  bool readBlock(FILE* page, PageBlock* block);
  const unsigned char* passTag(const unsigned char* next, PageBlock* block, FILE* page);
  void spillRaw(const unsigned char* begin, const unsigned char* end);
  RunView rawRun(const unsigned char* begin, const unsigned char* end);
  bool isTextWhateverFollows(const char* head) const;
  void examineRun(RunView run, bool referenceSeen, RunView raw);
  void settleCharset(const unsigned char* head, size_t size);
  RunView decodeText(RunView raw);
  void applyClockRule(RunView run, RunView raw, bool runIsText);
  void writeJoinedClock(RunView text);
  void writeClockAlone();
  void applyTextRule(RunView raw);
  void writeText(RunView text);
  void completeRecord(bool clockAlone);
  void rollOver(char firstClockByte);
  void writeTimeLine(const char* clock, size_t length);
  void printTimeLine(const char* clock, size_t length);
  void write(const char* bytes, size_t length) {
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
  void writeLine(const char* bytes, size_t length, char end) {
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
  void write(char byte) {
    if (blockUsed_ == kListingBlock) flushListing();
    listingBlock_[blockUsed_++] = byte;
  }
  void flushListing() {
    fwrite(listingBlock_.data(), 1, blockUsed_, listing_);
    blockUsed_ = 0;
  }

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
  bool optionTag_ = false;    // the last tag held "option value"
  RecordStep recordStep_ = RecordStep::kNoProgramme;
  bool descriptionOpen_ = false;  // a run was written and no description has closed it
  bool lateHourSeen_ = false;  // a clock not starting with '0' came since the last roll-over
  bool joinedTextWritten_ = false;  // the open joined programme's description has text
  // The page's charset: the feed's, else the one the page declares in its
  // first block, else UTF-8.
  PageCharset charset_;
  bool charsetSettled_ = false;
  // A run's raw bytes from the blocks before the current one (most runs lie
  // in one block and are read from it in place), and a run's text as
  // decodeRunText makes it; both grow to the longest run seen.
  std::string rawSpill_;
  std::string text_;
};

// The last byte of a text run in the block that leaves no blank pending,
// searched from the run's blank at `blank` to the tag that ends the run (or
// the guard after the block at `end`); `blank` when there is none after it.
const unsigned char* textResumePoint(const unsigned char* blank, const unsigned char* end) {
  const unsigned char* resume =
      static_cast<const unsigned char*>(memchr(blank, '<', static_cast<size_t>(end - blank) + 1));
  while (resume > blank && !kBlankSettlers.of[resume[-1]]) --resume;
  return resume;
}

// The byte loop, kept whole on purpose where it must be: every branch of it
// shares the read pointer, the run's length and the blank count, which as
// locals of one function stay in registers for every byte; pieces of the
// loop would take them by reference (the scraper rows of the performance
// table measure it). What happens once a run or a block (a tag, the end of a
// run, a new block) is done in functions of its own.
void PageScraper::scrape(FILE* page) {
  // The bytes kept since the last tag, reused for every run. `length` counts
  // the run's bytes as if nothing were cut off; a byte goes to
  // data[min(length, kRunLimit)], so everything beyond the limit lands on the
  // one spare element and the limit costs the loop no test.
  std::string buffer(kRunLimit + 1, '\0');
  char* const data = &buffer[0];
  size_t length = 0;
  auto keep = [&](int byte) {
    data[std::min(length, kRunLimit)] = static_cast<char>(byte);
    ++length;
  };
  // Guide pages indent their markup with runs of blanks: a single blank
  // between two kept bytes is kept, a longer stretch is dropped whole, and a
  // tag does not end the stretch ('Nyheter <b>Sport' gives ' Sport'). So that
  // kept bytes need no test, a blank after a kept byte is kept at once and
  // taken back when a second blank follows; a tag moves it to the front of
  // the next run. pendingBlanks counts the blanks since the last kept byte,
  // up to 2: when it is 1, the run's last byte is that blank.
  int pendingBlanks = 0;
  bool referenceSeen = false;  // the run holds a '&'
  // A run known to be text is passed over from its first blank to its last
  // byte in the block that leaves no blank pending; the blanks before the
  // tag are counted as ever. Only the run's length and referenceSeen stop
  // short, which nothing reads for such a run.
  RunShape shape = RunShape::kUndecided;
  // The page is walked with a local pointer, still one byte at a time.
  // getc_unlocked keeps its read pointer in the FILE, and a byte stored into
  // the run may alias it, so the compiler reloads and stores it around every
  // kept byte; a local pointer stays in a register. The names and
  // descriptions are made from a run's raw bytes, which lie in the block from
  // runStart on; a run that goes on in the next block leaves its earlier
  // bytes in rawSpill_.
  PageBlock block;
  block.end = block.bytes;
  block.bytes[0] = kBlockGuard;
  const unsigned char* next = block.bytes;
  const unsigned char* runStart = block.bytes;
  auto refillInRun = [&]() {
    if (shape == RunShape::kPassedOver) shape = RunShape::kText;
    spillRaw(runStart, block.end);
    const bool more = readBlock(page, &block);
    next = runStart = block.bytes;
    return more;
  };
  for (;;) {
    int byte = *next++;
    // Most bytes of a page's text are simply kept.
    const ByteKind kind = kByteKinds.of[byte];
    if (__builtin_expect(kind == kKeptByte, 1)) {
      keep(byte);
      pendingBlanks = 0;
      continue;
    }
    if (kind == kBlankByte) {
      if (pendingBlanks == 0) {
        // A blank after a kept byte is where the run's shape is looked at.
        if (length >= kClockSpan && shape == RunShape::kUndecided) {
          shape = isTextWhateverFollows(data) ? RunShape::kText : RunShape::kClockLike;
        }
        if (shape == RunShape::kText) {
          shape = RunShape::kPassedOver;
          const unsigned char* const resume = textResumePoint(next - 1, block.end);
          if (resume > next - 1) {
            next = resume;  // pendingBlanks is 0 after a settling byte as well
            continue;
          }
        }
        keep(' ');
        pendingBlanks = 1;
      } else {
        if (pendingBlanks == 1) --length;
        pendingBlanks = 2;
      }
      continue;
    }
    // A single pending blank stays kept even when the byte after it is
    // dropped: 'a', blank, LF, blank, 'b' gives 'a  b'.
    if (kind == kDroppedByte) {
      if (pendingBlanks == 1) pendingBlanks = 0;
      continue;
    }
    if (byte == kBlockGuard && next > block.end) {
      if (!refillInRun()) break;
      continue;
    }
    if (byte == '<') {
      if (pendingBlanks == 1) --length;
      if (length > 2) {
        const RunView raw = rawRun(runStart, next - 1);
        if (shape == RunShape::kText || shape == RunShape::kPassedOver) {
          applyTextRule(raw);  // as examineRun would have it, without its tests again
        } else {
          examineRun({data, std::min(length, kRunLimit)}, referenceSeen, raw);
        }
      }
      rawSpill_.clear();
      length = 0;
      referenceSeen = false;
      shape = RunShape::kUndecided;
      if (pendingBlanks == 1) keep(' ');
      next = passTag(next, &block, page);
      if (next == nullptr) break;  // the page ended inside the tag
      runStart = next;
      continue;
    }
    if (pendingBlanks == 1) pendingBlanks = 0;
    if (byte == '&') {
      referenceSeen = true;
      keep('&');
      pendingBlanks = 0;
    } else if (byte == 0xA4 || byte == 0xA5 || byte == 0xB6) {
      keep(letterOfLoneByte(byte));
      pendingBlanks = 0;
    } else if (byte == 0xC3) {
      // A UTF-8 lead byte and a byte 0x80..0xBF make one ISO 8859-1 letter.
      // A lead byte without such a partner is dropped, and the byte after it
      // is read again on its own.
      if (next == block.end && !refillInRun()) break;
      if (*next >= 0x80 && *next <= 0xBF) {
        keep(*next++ + 0x40);
        pendingBlanks = 0;
      }
    }
  }
  // Text after the last tag is never examined.
  flushListing();
}

// Reads the page's next block, with the guard after it. Returns false at
// the page's end. The first block settles the charset.
bool PageScraper::readBlock(FILE* page, PageBlock* block) {
  const size_t got = fread_unlocked(block->bytes, 1, kReadBlock, page);
  block->end = block->bytes + got;
  block->bytes[got] = kBlockGuard;
  if (!charsetSettled_) settleCharset(block->bytes, got);
  return got != 0;
}

// Reads a tag from `next` (after its '<') to its '>', keeping none of it but
// whether it holds "option value" (optionTag_). Returns the position after
// the '>', null when the page ended inside the tag. The automaton only needs
// stepping once a match has begun; until then the tag's bytes go by in a
// loop of their own.
const unsigned char* PageScraper::passTag(const unsigned char* next, PageBlock* block,
                                          FILE* page) {
  const OptionValueMatcher& matcher = optionValueMatcher();
  int state = 0;
  for (;;) {
    if (state == 0) {
      while (!kTagStops.of[*next]) ++next;
    }
    const int byte = *next++;
    if (byte == kBlockGuard && next > block->end) {
      if (!readBlock(page, block)) {
        optionTag_ = state == kOptionLength;
        return nullptr;
      }
      next = block->bytes;
      continue;
    }
    if (byte == '>') {
      optionTag_ = state == kOptionLength;
      return next;
    }
    if (state != 0 || byte == kOptionValue[0]) state = matcher.next[state][byte];
  }
}

// Keeps a run's raw bytes [begin, end) that the next block would lose, up
// to kRunLimit of the run's.
void PageScraper::spillRaw(const unsigned char* begin, const unsigned char* end) {
  const size_t room = kRunLimit - rawSpill_.size();
  const size_t size = static_cast<size_t>(end - begin);
  rawSpill_.append(reinterpret_cast<const char*>(begin), size < room ? size : room);
}

// A run's raw bytes: [begin, end) of the block, after what earlier blocks
// left in rawSpill_.
RunView PageScraper::rawRun(const unsigned char* begin, const unsigned char* end) {
  if (rawSpill_.empty()) {
    return {reinterpret_cast<const char*>(begin), static_cast<size_t>(end - begin)};
  }
  spillRaw(begin, end);
  return {rawSpill_.data(), rawSpill_.size()};
}

// Whether a run whose first kClockSpan kept bytes are head[0, kClockSpan)
// is made a name or a description, or dropped, whatever bytes follow them:
// examineRun reads no more of such a run's kept bytes than these.
bool PageScraper::isTextWhateverFollows(const char* head) const {
  if (recordStep_ == RecordStep::kNameDue) return true;
  const RunView span = {head, kClockSpan};
  return !referenceInClockSpan(span) && !looksLikeClock(span);
}

void PageScraper::examineRun(RunView run, bool referenceSeen, RunView raw) {
  // Right after a clock alone any run is the name, clock-like or not.
  if (recordStep_ == RecordStep::kNameDue) {
    applyTextRule(raw);
    return;
  }
  // A run without a reference is told by its kept bytes: their digits and
  // separators are its characters' own.
  if (!referenceSeen) {
    if (looksLikeClock(run)) {
      applyClockRule(run, raw, false);
    } else {
      applyTextRule(raw);
    }
    return;
  }
  // A reference changes nothing before it: a run whose first five kept
  // bytes hold none and show no clock is text whatever follows.
  if (!referenceInClockSpan(run) && !looksLikeClock(run)) {
    applyTextRule(raw);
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

// The charset for the page's text, settled once the first block is read:
// a charset declaration in a page's head comes before its text.
void PageScraper::settleCharset(const unsigned char* head, size_t size) {
  charsetSettled_ = true;
  findDeclaredCharset(reinterpret_cast<const char*>(head), std::min(size, kDeclarationSpan),
                      &charset_);
}

// The text of a run's raw bytes, in text_.
RunView PageScraper::decodeText(RunView raw) {
  if (text_.size() < decodedTextRoom(raw.size)) text_.resize(decodedTextRoom(raw.size));
  return {text_.data(), decodeRunText(raw.bytes, raw.size, charset_, &text_[0])};
}

void PageScraper::applyClockRule(RunView run, RunView raw, bool runIsText) {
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
  } else if (optionTag_) {
    if (debugLevel_ >= 1) fputs("Form date ignored\n", out_);
  } else {
    writeClockAlone();
  }
}

void PageScraper::writeJoinedClock(RunView text) {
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

void PageScraper::writeClockAlone() {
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
void PageScraper::completeRecord(bool clockAlone) {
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

void PageScraper::applyTextRule(RunView raw) {
  // A run that no programme takes is not decoded.
  if (recordStep_ == RecordStep::kNoProgramme) return;
  writeText(decodeText(raw));
}

void PageScraper::writeText(RunView run) {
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
void PageScraper::rollOver(char firstClockByte) {
  if (firstClockByte != '0') {
    lateHourSeen_ = true;
  } else if (lateHourSeen_) {
    nextDate(&pageDate_);
    lateHourSeen_ = false;
  }
}

void PageScraper::writeTimeLine(const char* clock, size_t length) {
  write(pageDate_.data(), pageDate_.size());
  write(clock, length);
  write("00\n", 3);
}

// The debug copy of a time line.
void PageScraper::printTimeLine(const char* clock, size_t length) {
  if (debugLevel_ < 1) return;
  fwrite(pageDate_.data(), 1, pageDate_.size(), out_);
  fwrite(clock, 1, length, out_);
  fputs("00\n", out_);
}

const char kCannotWriteListing[] = "Can\xB4t write /tmp/2.epg? \n";

}  // namespace

void scrapeStream(FILE* page, FILE* listing, const DateText& pageDate, long locklen,
                  int debugLevel, ListingTail* tail, FILE* out, const std::string& charset) {
  PageScraper scraper(listing, pageDate, locklen, debugLevel, tail, out, charset);
  scraper.scrape(page);
}

std::string scrapePage(const DateText& pageDate, long locklen, int debugLevel, ListingTail* tail,
                       const Platform& platform, const std::string& charset) {
  FILE* page = openPrivateFile(platform.paths.pageFilePath, O_RDONLY, "rb");
  if (page == nullptr) return "Missing 1.epg file\n";
  FILE* listing =
      openPrivateFile(platform.paths.listingFilePath, O_WRONLY | O_APPEND | O_CREAT, "ab");
  if (listing == nullptr) {
    fclose(page);
    return kCannotWriteListing;
  }
  // A listing that could not take the whole page (a full /tmp) goes back to
  // the days before it: half a record would shift every record after it.
  // The day is then lost as if its listing could not be opened.
  const off_t listingSize = lseek(fileno(listing), 0, SEEK_END);
  const ListingTail tailBefore = *tail;
  scrapeStream(page, listing, pageDate, locklen, debugLevel, tail, platform.out, charset);
  std::string problem;
  if (fflush(listing) != 0 || ferror(listing)) {
    *tail = tailBefore;
    if (listingSize < 0 || ftruncate(fileno(listing), listingSize) != 0) {
      // The listing cannot be brought back to whole records: none is kept.
      *tail = ListingTail::kRecordComplete;
      if (ftruncate(fileno(listing), 0) != 0) remove(platform.paths.listingFilePath.c_str());
    }
    problem = kCannotWriteListing;
  }
  fclose(listing);
  fclose(page);
  return problem;
}

#include "guide/page_scraper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "base/calendar.h"
#include "base/private_file.h"
#include "guide/page_charset.h"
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

// The page is read from its stream in blocks of this size.
constexpr size_t kReadBlock = 64 * 1024;

// The state of one page: its blocks, the run that spans two of them, and
// what its records stand at (records_).
class PageScraper {
 public:
  PageScraper(FILE* listing, const DateText& pageDate, long locklen, int debugLevel,
              ListingTail* tail, FILE* out, const std::string& charset)
      : records_(listing, pageDate, locklen, debugLevel, tail, out) {
    PageCharset feedCharset;
    charsetSettled_ = !charset.empty() && findPageCharset(charset, &feedCharset);
    if (charsetSettled_) records_.setCharset(feedCharset);
  }

  void scrape(FILE* page);

 private:
  // What the byte loop knows of a run's shape. Most runs are names and
  // descriptions, and what the records make of them comes from their raw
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
  void settleCharset(const unsigned char* head, size_t size);

  RecordWriter records_;
  bool optionTag_ = false;  // the last tag held "option value"
  // Whether the page's charset is known: the feed's, else the one the page
  // declares in its first block, else UTF-8.
  bool charsetSettled_ = false;
  // A run's raw bytes from the blocks before the current one (most runs lie
  // in one block and are read from it in place); it grows to the longest run
  // seen.
  std::string rawSpill_;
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
          shape = records_.isTextWhateverFollows(data) ? RunShape::kText : RunShape::kClockLike;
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
          records_.takeText(raw);  // as takeRun would have it, without its tests again
        } else {
          records_.takeRun({data, std::min(length, kRunLimit)}, referenceSeen, raw, optionTag_);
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
  records_.finish();
}

// Reads the page's next block, with the guard after it. Returns false at
// the page's end. The first block settles the charset.
inline bool PageScraper::readBlock(FILE* page, PageBlock* block) {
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

// The charset for the page's text, settled once the first block is read:
// a charset declaration in a page's head comes before its text.
void PageScraper::settleCharset(const unsigned char* head, size_t size) {
  charsetSettled_ = true;
  PageCharset declared;
  if (findDeclaredCharset(reinterpret_cast<const char*>(head), std::min(size, kDeclarationSpan),
                          &declared)) {
    records_.setCharset(declared);
  }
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

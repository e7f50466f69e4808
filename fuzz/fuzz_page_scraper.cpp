// Guide pages to listing bytes. The input is a byte that picks the feed's
// locklen, then the pages of one feed's days, separated by kPageBreak. Every
// page goes through scrapeStream as the run driver sends it, one day after
// the other into one listing, and the listing must then be a sequence of
// records: a time line, a name line and a description line each, so that no
// line in a record's first place is anything but a time line. The pages are
// read in a charset that the first byte's upper bits pick; no name or
// description line holds a control byte or a blank at either end.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/calendar.h"
#include "fuzz_support.h"
#include "guide/page_scraper.h"

namespace {

const std::string kPageBreak = "<!--next-day-->";
constexpr size_t kMostPages = 8;
const long kLocklens[8] = {0, 0, 0, 4, 5, 6, 7, 12};
const char* const kCharsets[8] = {"", "", "", "ISO-8859-1", "windows-1252", "ISO-8859-7",
                                  "KOI8-R", "utf-8"};

// Bytes written to a stream in memory.
class MemoryStream {
 public:
  MemoryStream() { stream_ = open_memstream(&buffer_, &size_); }
  ~MemoryStream() {
    fclose(stream_);
    free(buffer_);
  }
  FILE* stream() const { return stream_; }
  std::string text() {
    fflush(stream_);
    return std::string(buffer_, size_);
  }

 private:
  FILE* stream_;
  char* buffer_ = nullptr;
  size_t size_ = 0;
};

size_t countOf(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A time line as the scraper writes it: a date of the feed's days (after
// roll-overs, never before the first page's date), a clock text that opens
// with a digit, then "00".
bool isTimeLine(const std::string& line, const std::string& firstDate) {
  if (line.size() < 8 + 4 + 2) return false;
  for (size_t i = 0; i < 8; ++i) {
    if (!isDigit(line[i])) return false;
  }
  return line.compare(0, 8, firstDate) >= 0 && isDigit(line[8]) &&
         line.compare(line.size() - 2, 2, "00") == 0;
}

void checkListing(const std::string& listing, const std::string& debugOut,
                  const std::string& firstDate) {
  // At debug level 1 every clock the rule looks at prints its size, and then
  // either why it was dropped or the time line that was written.
  size_t timeLines = countOf(debugOut, "Size on clock: ") -
                     countOf(debugOut, "Skipping because of locklen\n") -
                     countOf(debugOut, "Form date ignored\n");
  std::vector<std::string> lines;
  size_t begin = 0;
  for (size_t end; (end = listing.find('\n', begin)) != std::string::npos; begin = end + 1) {
    lines.push_back(listing.substr(begin, end - begin));
  }
  if (begin < listing.size()) lines.push_back(listing.substr(begin));  // no LF yet
  for (size_t i = 0; i < lines.size(); i += 3) {
    require(isTimeLine(lines[i], firstDate), "every record opens with a time line",
            "line " + std::to_string(i) + ": " + escaped(lines[i]) + "\nlisting: " +
                escaped(listing));
  }
  // Time lines stay what the clock rule makes of the page's bytes, control
  // bytes included; names and descriptions are text.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i % 3 == 0) continue;
    for (unsigned char byte : lines[i]) {
      require(byte >= 0x20, "no name or description holds a control byte", escaped(listing));
    }
    if (!lines[i].empty()) {
      require(lines[i].front() != ' ' && lines[i].back() != ' ',
              "names and descriptions have no blank at either end", escaped(listing));
    }
  }
  require((lines.size() + 2) / 3 == timeLines, "one record per time line written",
          std::to_string(timeLines) + " time lines, " + std::to_string(lines.size()) +
              " lines\nlisting: " + escaped(listing));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  long locklen = kLocklens[data[0] & 7];
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> pages;
  size_t begin = 0;
  for (size_t end; pages.size() + 1 < kMostPages &&
                   (end = rest.find(kPageBreak, begin)) != std::string::npos;
       begin = end + kPageBreak.size()) {
    pages.push_back(rest.substr(begin, end - begin));
  }
  pages.push_back(rest.substr(begin));

  MemoryStream listing;
  MemoryStream out;
  const std::string firstDate = "20240312";
  std::string date = firstDate;
  ListingTail tail = ListingTail::kRecordComplete;
  for (std::string& page : pages) {
    page.push_back('\0');  // fmemopen refuses an empty buffer; the byte is not read
    FILE* pageStream = fmemopen(&page[0], page.size() - 1 + (page.size() == 1), "rb");
    require(pageStream != nullptr, "fmemopen works");
    if (page.size() == 1) getc(pageStream);  // an empty page
    scrapeStream(pageStream, listing.stream(), date, locklen, 1, &tail, out.stream(),
                 kCharsets[(data[0] >> 3) & 7]);
    fclose(pageStream);
    nextDate(&date);
  }
  checkListing(listing.text(), out.text(), firstDate);
  return 0;
}

// The guide page scraper: turns one downloaded page into programme records
// (time line, name line, description line) appended to the listing file.
//
// The page is read once, byte by byte, through a buffered stream and is never
// held whole. Memory does not grow with the page or with any run or tag in it:
// - a text run keeps at most kRunLimit bytes; the bytes beyond that in the
//   same run are read and dropped (no listing line can usefully be that long);
// - a tag's bytes are not kept at all: the only thing a tag tells the scraper
//   is whether it holds "option value", which is matched while the tag is read;
// - the page's bytes are taken from the stream in blocks of 64 KiB, and
//   listing bytes wait in a block of 64 KiB before they go to the stream.
#ifndef ORVANE_GUIDE_PAGE_SCRAPER_H_
#define ORVANE_GUIDE_PAGE_SCRAPER_H_

#include <cstddef>
#include <cstdio>
#include <string>

#include "run/platform.h"

// The most bytes of one text run that are kept and examined.
constexpr size_t kRunLimit = 64 * 1024;

// Scrapes platform.pageFilePath and appends its records to
// platform.listingFilePath. pageDate is the day's DateText; locklen 0 means
// any clock length; *timeLineWritten is the feed's flag that puts a LF before
// every joined-clock time line but the feed's first. Prints "Missing 1.epg
// file" or "Can\xB4t write /tmp/2.epg? " when a file cannot be opened (a
// symbolic link at either path counts as such), and the debug lines on
// platform.out.
void scrapePage(const std::string& pageDate, long locklen, int debugLevel, bool* timeLineWritten,
                const Platform& platform);

// The scraper over open streams: reads `page` to its end and appends records
// to `listing`, debug lines to `out`. scrapePage is this plus the files.
void scrapeStream(FILE* page, FILE* listing, const std::string& pageDate, long locklen,
                  int debugLevel, bool* timeLineWritten, FILE* out);

// Decodes a text run's references in place: numeric references, "&nbsp;",
// "&nbsp", "&amp;" and "&quot;", in five passes in that order.
void decodeEntities(std::string* run);

#endif  // ORVANE_GUIDE_PAGE_SCRAPER_H_

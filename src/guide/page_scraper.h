// The guide page scraper: turns one downloaded page into programme records
// appended to the listing file.
// The listing file's layout is described at the top of guide/listing.h.
//
// The page is read once, front to back, through a buffered stream and is never
// held whole (a name's or description's bytes after its first few are passed
// over to the tag that ends it, their text made from the page block). Memory
// does not grow with the page or with any run or tag in it:
// - a text run keeps at most kRunLimit bytes; the bytes beyond that in the
//   same run are read and dropped (no listing line can usefully be that long);
//   its text (UTF-8) and the clock copy made of it are at most three times
//   as long;
// - a tag's bytes are not kept at all: the only thing a tag tells the scraper
//   is whether it holds "option value", which is matched while the tag is read;
// - the page's bytes are taken from the stream in blocks of 64 KiB, and
//   listing bytes wait in a block of 64 KiB before they go to the stream.
#ifndef ORVANE_GUIDE_PAGE_SCRAPER_H_
#define ORVANE_GUIDE_PAGE_SCRAPER_H_

#include <cstddef>
#include <cstdio>
#include <string>

#include "base/platform.h"
#include "base/time_texts.h"
#include "guide/record_writer.h"

// The most bytes of one text run that are kept and examined.
constexpr size_t kRunLimit = 64 * 1024;

// Scrapes platform.paths.pageFilePath and appends its records to
// platform.paths.listingFilePath. pageDate is the day the page is for;
// locklen 0 means any clock length; *tail is the feed's listing position,
// read and updated. `charset` is the feed's charset for the page's text (a
// label findPageCharset knows); empty or unknown, the page's own declaration
// in its first kDeclarationSpan bytes counts, else UTF-8. The debug lines go
// to platform.out as the page is read. A listing that cannot take the whole
// page is cut back to where it stood before the page (emptied when that
// fails), *tail with it. Returns "" when the page was scraped; else the line
// the run shows for it: "Missing 1.epg file\n" or "Can\xB4t write
// /tmp/2.epg? \n" when a file cannot be opened (a symbolic link at either
// path counts as such) or the listing could not take the page.
std::string scrapePage(const DateText& pageDate, long locklen, int debugLevel, ListingTail* tail,
                       const Platform& platform, const std::string& charset = std::string());

// The scraper over open streams: reads `page` to its end and appends records
// to `listing`, debug lines to `out`. scrapePage is this plus the files.
void scrapeStream(FILE* page, FILE* listing, const DateText& pageDate, long locklen,
                  int debugLevel, ListingTail* tail, FILE* out,
                  const std::string& charset = std::string());

#endif  // ORVANE_GUIDE_PAGE_SCRAPER_H_

// The guide page scraper: turns one downloaded page into programme records
// (time line, name line, description line) appended to the listing file.
#ifndef ORVANE_GUIDE_PAGE_SCRAPER_H_
#define ORVANE_GUIDE_PAGE_SCRAPER_H_

#include <cstdio>
#include <string>

#include "run/platform.h"

// Scrapes platform.pageFilePath and appends its records to
// platform.listingFilePath. pageDate is the day's DateText; locklen 0 means
// any clock length; *timeLineWritten is the feed's flag that puts a LF before
// every joined-clock time line but the feed's first. Prints "Missing 1.epg
// file" or "Can\xB4t write /tmp/2.epg? " when a file cannot be opened, and
// the debug lines on platform.out.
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

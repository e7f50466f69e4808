#include "guide/page_scraper.h"

void scrapePage(const std::string&, long, int, bool*, const Platform&) {}
void scrapeStream(FILE*, FILE*, const std::string&, long, int, bool*, FILE*) {}
void decodeEntities(std::string*) {}

#include "guide/listing.h"

void splitDescription(std::string*, std::string*) {}
void addListingToDatabase(const FeedSettings&, const RunOptions&, const EventSettings&,
                          EpgDatabase*, ListingReaderState*, const Platform&) {}

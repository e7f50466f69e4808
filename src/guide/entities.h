// Character references in a guide page's text runs as the scraper's clock
// recognition reads them: the page's numeric references and the few named
// ones it uses ("&nbsp;", "&amp;", "&quot;") decoded into bytes. Which runs
// are clocks, and their time lines, rest on exactly these rules, so they stay
// as they are; names and descriptions are decoded by page_text instead. The
// rules are five passes over the run in a fixed order; most runs are decoded
// in one walk that gives the same bytes, and the passes themselves run only
// where it might not.
#ifndef ORVANE_GUIDE_ENTITIES_H_
#define ORVANE_GUIDE_ENTITIES_H_

#include <cstddef>
#include <string>

// Decodes the references of the text run bytes[0, size) into `out`, which
// has room for `size` bytes (decoding never lengthens a run), as five passes
// in this order would: numeric references, "&nbsp;", "&nbsp", "&amp;" and
// "&quot;". Each pass sees what the one before it left, so one pass can make
// a reference for a later one ('&a&nbsp;mp;' is '&'). Returns the decoded
// run's length; there is no failure.
size_t decodeEntities(const char* bytes, size_t size, char* out);

// The same, in place.
void decodeEntities(std::string* run);

// The same for a run that is to become one listing line and holds no line
// end (the scraper's runs never do): a line end that a reference decodes to
// ('&#10;') is dropped as well, since it would split the line and shift every
// record after it. Returns the decoded run's length.
size_t decodeEntitiesOnOneLine(const char* bytes, size_t size, char* out);

#endif  // ORVANE_GUIDE_ENTITIES_H_

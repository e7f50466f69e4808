// An XMLTV guide document read as a stream: the programmes of one channel,
// with exact start and stop instants and UTF-8 texts, handed out one by one.
// The document may be plain or gzip-compressed (told by its first bytes,
// whatever its name); it goes through expat in blocks, so memory stays flat
// however large the file is, and a hostile document is refused with a reason
// instead of being followed.
#ifndef ORVANE_GUIDE_XMLTV_READER_H_
#define ORVANE_GUIDE_XMLTV_READER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "base/time_texts.h"
#include "epgdb/time_zone.h"

// One programme of the wanted channel. Times are seconds since 1970 UTC.
struct XmltvProgramme {
  int64_t start = 0;
  int64_t stop = 0;
  std::string title;     // UTF-8, without leading or trailing white space
  std::string subTitle;  // may be empty
  std::string desc;      // may be empty
};

// What one read looks for and how far it goes.
struct XmltvReadOptions {
  std::string channel;            // the `channel` attribute of the programmes to take
  std::string lang;               // preferred `lang` of title, sub-title and desc; "" for the first
  TimeZone defaultZone;           // zone of a time written without an offset (the feed's)
  int64_t windowStart = std::numeric_limits<int64_t>::min();  // programmes ending at or before
  int64_t windowEnd = std::numeric_limits<int64_t>::max();    // ... or starting at or after
                                                              // these are passed over
  size_t textLimit = 64 * 1024;   // bytes kept of one text; the rest is read and dropped
  size_t maxDepth = 32;           // deeper nesting refuses the document (XMLTV has 4 levels)
  size_t maxTokenBytes = 4 << 20;  // a tag, comment or declaration longer than this refuses it
  uint64_t maxInflateRatio = 100;  // gzip output beyond this many times its input ...
  uint64_t inflateRatioFloor = 16 << 20;  // ... once more than this has come out, refuses it
  uint64_t maxDocumentBytes = 4ull << 30;  // a longer document (after gzip) is refused
};

// Counts of one read, for the feed's report.
struct XmltvReadStats {
  long programmes = 0;     // programmes of the channel in the document
  long handedOut = 0;      // ... passed to the callback (inside the window, times readable)
  long outsideWindow = 0;  // ... passed over for the window
  long unreadableTime = 0;  // ... passed over for a start or stop that does not read as a time
  long noStop = 0;         // ... the last one, without a stop
  long textsCut = 0;       // texts longer than textLimit, cut
};

// Reads the XMLTV document at `path` and calls `take` for every programme of
// options.channel in document order: a programme without `stop` ends where
// the channel's next programme starts (the last one without a stop is not
// handed out), and only programmes overlapping [windowStart, windowEnd) are.
// Returns true when the whole document was read; false with *problem saying
// why (a missing or empty file, a broken or truncated gzip stream or XML document, a
// root other than `tv`, entity declarations, nesting or a token beyond the
// limits, a gzip stream expanding beyond its ratio or the size limit). The
// programmes handed out before a failure stay handed out.
bool readXmltvFile(const std::string& path, const XmltvReadOptions& options,
                   const std::function<void(const XmltvProgramme&)>& take,
                   XmltvReadStats* stats, std::string* problem);

// Reads an XMLTV time: "YYYYMMDDhhmmss +hhmm", also without seconds
// ("YYYYMMDDhhmm") and without the offset (then it is a wall-clock time of
// `defaultZone`, read with the offset the zone has then); "UTC", "GMT" and
// "Z" stand for +0000. Returns true with *seconds since 1970 UTC; false for
// any other text.
bool parseXmltvTime(const std::string& text, const TimeZone& defaultZone, int64_t* seconds);

#endif  // ORVANE_GUIDE_XMLTV_READER_H_

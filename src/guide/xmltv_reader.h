// An XMLTV guide document read as a stream: the programmes of one channel,
// or of every wanted channel in one pass, with exact start and stop instants
// and UTF-8 texts, handed out one by one. The document may be plain, gzip,
// xz or lzma (told by its first bytes, whatever its name); it goes through
// expat in blocks, so memory stays flat however large the file is, and a
// hostile document is refused with a reason instead of being followed.
#ifndef ORVANE_GUIDE_XMLTV_READER_H_
#define ORVANE_GUIDE_XMLTV_READER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "base/time_texts.h"
#include "epgdb/time_zone.h"
#include "guide/xmltv_time.h"
#include "guide/xml_stream.h"

class GenreTable;

// One programme of a wanted channel. Times are seconds since 1970 UTC.
struct XmltvProgramme {
  std::string channel;   // its `channel` attribute as the document writes it
  int64_t start = 0;
  int64_t stop = 0;
  std::string title;     // UTF-8, without leading or trailing white space
  std::string subTitle;  // may be empty
  std::string desc;      // may be empty
  int textsCut = 0;      // of its texts, those cut at textLimit (counted in the stats too)
  unsigned genre = 0;    // content byte its <category> texts give (combineGenres); 0 none
  int minimumAge = -1;   // the age of its first <rating> that gives one; -1 none
  std::string episode;   // its <episode-num>: xmltv_ns, else onscreen ("S2 E5"); "" none
};

// What one read looks for and how far it goes.
struct XmltvReadOptions {
  std::string channel;            // the `channel` attribute of the programmes to take ...
  // ... unless this is set: then the programmes of every channel for which it
  // returns true (asked once per run of a channel's programmes, with the id
  // as written; a predicate that folds letter case takes several spellings)
  std::function<bool(const std::string& channel)> wanted;
  // Told, when set, of every programme of a wanted channel passed over for a
  // start or stop that does not read (counted in the stats too), so that a
  // pass serving several feeds can give each the count of its own channel.
  std::function<void(const std::string& channel)> unreadableTime;
  std::string lang;               // preferred `lang` of title, sub-title and desc; "" for the first
  TimeZone defaultZone;           // zone of a time written without an offset: UTC unless the
                                  // feed or source itself names one
  int64_t windowStart = std::numeric_limits<int64_t>::min();  // programmes ending at or before
  int64_t windowEnd = std::numeric_limits<int64_t>::max();    // ... or starting at or after
                                                              // these are passed over
  // The table that gives the programmes' genres; none: every genre is 0.
  GenreTable* genres = nullptr;
  // Told, when set, of each programme of a channel that is not wanted, with
  // its times when they read, until it returns false for that run of the
  // channel's programmes: so a pass can name the ids with programmes in its
  // days that nothing takes, without reading the rest of their programmes.
  std::function<bool(const std::string& channel, int64_t start, int64_t stop)> unwanted;
  // Told, when set, of each <channel> with its id and its first
  // display-name ("" for none).
  std::function<void(const std::string& id, const std::string& name)> channelNamed;
  size_t textLimit = 64 * 1024;   // bytes kept of one text; the rest is read and dropped
  XmlStreamLimits limits;         // nesting (XMLTV has 4 levels), tokens, decompression, length
};

// Counts of one read, for the feed's report.
struct XmltvReadStats {
  long channels = 0;       // <channel> elements in the document
  long programmes = 0;     // programmes of the wanted channels in the document
  long handedOut = 0;      // ... passed to the callback (inside the window, times readable)
  long outsideWindow = 0;  // ... passed over for the window
  long unreadableTime = 0;  // ... passed over for a start or stop that does not read as a time
  long noStop = 0;         // ... without a stop and with no readable start after it: the
                           // last of a channel, or one before a programme whose start
                           // does not read
  long textsCut = 0;       // texts longer than textLimit, cut
};

// Reads the XMLTV document at `path` (a file of the run's downloads) and
// calls `take` for every programme of the wanted channels (options.wanted,
// or options.channel) in document order: a programme without `stop` ends
// where its channel's next programme starts; one whose end is not known (the
// last of its channel without a stop, or one followed by a programme whose
// start does not read) is not handed out, nor one whose own times do not
// read; and only programmes overlapping [windowStart, windowEnd) are.
// Returns true when the whole document was read; false with *problem saying
// why (a missing or empty file, a broken or truncated compressed stream or
// XML document, a root other than `tv`, entity declarations, nesting or a
// token beyond the limits, a stream expanding beyond its ratio or the size
// limit). The programmes handed out before a failure stay handed out.
bool readXmltvFile(const std::string& path, const XmltvReadOptions& options,
                   const std::function<void(const XmltvProgramme&)>& take,
                   XmltvReadStats* stats, std::string* problem);

#endif  // ORVANE_GUIDE_XMLTV_READER_H_

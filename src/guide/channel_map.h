// A channel map in the format receivers already have (`*.channels.xml`):
// which of Enigma's services each XMLTV channel id feeds. The map is
//   <channels>
//     <!-- comments anywhere -->
//     <channel id="SVT1.se">1:0:1:3EB:3:46:E010000:0:0:0:</channel>
//     <channel id="SVT1.se">1:0:16:200:96:2242:EEEE0000:0:0:0:</channel>
//   </channels>
// one line per id and service reference, so one id on several lines feeds
// several services. It is read as a stream (plain, gzip, xz or lzma), with
// the guards of every document from outside.
#ifndef ORVANE_GUIDE_CHANNEL_MAP_H_
#define ORVANE_GUIDE_CHANNEL_MAP_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "guide/document_bytes.h"
#include "guide/xml_stream.h"

// How far one map may go.
struct ChannelMapOptions {
  // The widely used map is 1.5 MB: a map longer than 64 MiB is refused
  // rather than held in memory.
  ChannelMapOptions() { limits.document.maxDocumentBytes = 64 << 20; }
  XmlStreamLimits limits;
  size_t maxReferenceBytes = 4096;  // a longer reference is passed over
};

// What reading a map found.
struct ChannelMapCounts {
  long lines = 0;       // <channel> elements
  long ids = 0;         // distinct ids, ASCII letter case not counting
  long references = 0;  // distinct services (references with the same key)
  long mappings = 0;    // id-to-service pairs stored
  long duplicates = 0;  // lines whose id already had that service
  long passedOver = 0;  // lines without an id or with a reference that is no service's
};

// An id's services are numbers into the map's reference table, so that a
// reference that several ids share is one entry, and whoever feeds
// services can keep one mark per service.
class ChannelMap {
 public:
  // The services of `id` (ASCII letter case not counting), in the order
  // the map first lists them; null when the map has no such id.
  const std::vector<uint32_t>* find(const std::string& id) const;
  // A service's reference as the map first writes it, blanks at either end
  // trimmed.
  const std::string& reference(uint32_t service) const { return references_[service]; }
  size_t serviceCount() const { return references_.size(); }
  const ChannelMapCounts& counts() const { return counts_; }

 private:
  friend struct ChannelMapReader;
  std::unordered_map<std::string, std::vector<uint32_t>> ids_;  // by folded id
  std::vector<std::string> references_;
  ChannelMapCounts counts_;
};

// Returns the id with ASCII letters in lower case, other bytes (UTF-8
// letters among them) as they are: the form in which ids are compared.
std::string foldChannelId(const std::string& id);

// Reads the map at `path` into *map (replacing what it held). Two
// references are the same service when their first ten fields are the same
// hex numbers (leading zeros and letter case not counting: "0D52" is "D52")
// and what follows them is the same byte for byte (a stream's address); the
// first spelling is kept, and a line that repeats one of its id's services is
// counted as a duplicate. A line passed over adds a notice to *notices
// ("channel map line 12: the reference \"1:0:1:3EB\" of SVT1.se has fewer
// than ten fields: passed over"), for the caller to show at -debug 1.
// Returns true when the map was read to its end; false with *problem (the
// document's as XmlStream gives it, or a root other than <channels>), *map
// then holding the lines before the fault.
bool readChannelMap(const std::string& path, DocumentFile file, const ChannelMapOptions& options,
                    ChannelMap* map, std::vector<std::string>* notices, std::string* problem);

#endif  // ORVANE_GUIDE_CHANNEL_MAP_H_

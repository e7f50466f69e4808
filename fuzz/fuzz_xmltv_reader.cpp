// XMLTV documents, read as a feed reads them, the first input byte choosing
// plain, gzip or xz and the reader's limits made small so that the fuzzer
// reaches them. Besides not crashing: every programme handed out overlaps
// the window, keeps its texts within the limit and in well-formed UTF-8,
// and comes out of the record coding without a control byte, has a genre the
// standard names (or none), an age of 0 to 21 (or none) and an episode text
// of at most 32 bytes plus its part; the stored-text reader of
// orvane-dump gives well-formed UTF-8 without control characters.
#include <string>

#include "epgdb/content_genres.h"
#include "epgdb/text_coding.h"
#include "epgdb/xmltv_dump.h"
#include "fuzz_support.h"
#include "guide/genre_table.h"
#include "guide/xmltv_listing.h"
#include "guide/xmltv_reader.h"

namespace {

bool isWellFormedUtf8(const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (length == 0 || at + length > text.size()) return false;
    for (size_t i = 1; i < length; ++i) {
      if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return false;
    }
    at += length;
  }
  return true;
}

bool hasControlByte(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string path = scratchDirectory() + "/guide.xmltv";
  std::string document(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Bit 0 gzip (as before xz came), bit 2 xz.
  const int method = (data[0] & 4) != 0 ? 2 : (data[0] & 1);
  writeScratchFile(path, compressedForFuzzing(document, method));

  static GenreTable genres;
  XmltvReadOptions options;
  options.genres = &genres;
  options.channel = "a.se";
  options.lang = (data[0] & 2) != 0 ? "sv" : "";
  options.defaultZone.offset = "+01:00";
  options.windowStart = 1710000000;
  options.windowEnd = 1720000000;
  options.textLimit = 64;
  options.limits.maxDepth = 8;
  options.limits.maxTokenBytes = 4096;
  options.limits.document.inflateRatioFloor = 4096;
  XmltvReadStats stats;
  std::string problem;
  long handed = 0;
  bool whole = readXmltvFile(
      path, options,
      [&](const XmltvProgramme& p) {
        ++handed;
        require(p.stop > options.windowStart && p.start < options.windowEnd,
                "a programme handed out overlaps the window", escaped(document));
        require(p.genre == 0 || genreName(p.genre) != nullptr, "a genre is one the standard names",
                std::to_string(p.genre));
        require(p.minimumAge >= -1 && p.minimumAge <= 21, "an age is 0 to 21 or none",
                std::to_string(p.minimumAge));
        require(p.episode.size() <= 48 && !hasControlByte(p.episode),
                "an episode text is short and has no control byte", escaped(p.episode));
        for (const std::string* text : {&p.title, &p.subTitle, &p.desc}) {
          require(text->size() <= options.textLimit, "a text stays within the limit", escaped(*text));
          require(isWellFormedUtf8(*text), "a text is well-formed UTF-8", escaped(*text));
          for (TextCoding coding : {TextCoding::kSingleByte, TextCoding::kUtf8}) {
            require(!hasControlByte(encodeText(foldXmltvText(*text), coding)),
                    "the record coding has no control byte", escaped(*text));
          }
        }
      },
      &stats, &problem);
  require(whole == problem.empty(), "a failed read names its problem, a whole one none", problem);
  require(handed == stats.handedOut, "the counts agree with the programmes handed out");

  for (unsigned char table : {0x05, 0x15}) {
    std::string utf8 = storedTextToUtf8(document, table);
    require(isWellFormedUtf8(utf8), "a stored text comes out as well-formed UTF-8", escaped(document));
    for (unsigned char c : utf8) {
      require(c >= 0x20 && c != 0x7F, "a stored text comes out without control bytes", escaped(document));
    }
  }
  return 0;
}

// A source list in the format receivers already have (`*.sources.xml`):
// the XMLTV documents of a country or package, each with its mirrors and its
// channel map, found by the description a user picks from the list:
//   <sources>
//     <mappings>
//       <channel name="rytec.channels.xml.xz">
//         <url>http://one.example/rytec.channels.xml.xz</url> ...
//       </channel>
//     </mappings>
//     <sourcecat sourcecatname="Rytec General XMLTV">
//       <source type="gen_xmltv" channels="rytec.channels.xml.xz">
//         <description>News Channels (xz)</description>
//         <url>http://one.example/rytecNWS.xz</url> ...
//       </source>
//     </sourcecat>
//   </sources>
// It is read as a stream (plain, gzip, xz or lzma), with the guards of every
// document from outside.
#ifndef ORVANE_GUIDE_SOURCE_LIST_H_
#define ORVANE_GUIDE_SOURCE_LIST_H_

#include <cstddef>
#include <string>
#include <vector>

#include "guide/document_bytes.h"
#include "guide/xml_stream.h"

// How far one list may go.
struct SourceListOptions {
  // The widely used list is about 30 KB: one longer than 16 MiB is refused.
  SourceListOptions() { limits.document.maxDocumentBytes = 16 << 20; }
  XmlStreamLimits limits;
  size_t maxTextBytes = 4096;  // a longer address is passed over, a longer description cut
};

// The source a description picked.
struct ListedSource {
  std::string description;  // as the list writes it, blanks at either end trimmed
  std::string category;     // the sourcecatname of its <sourcecat>; "" outside one
  long line = 0;            // the line of its <source> tag
  std::vector<std::string> urls;  // its mirrors, in the order written
  std::string channels;           // its `channels` attribute as written; "" when it has none
  // Where its channel map is, mirrors in order: the <url>s of the <mappings>
  // entry named `channels` (when it has any); else `channels` itself, an address (it holds
  // "://") or a path, one not starting with '/' taken beside the list.
  // Empty when the source names no map.
  std::vector<std::string> channelMap;
  // Attributes some lists write, kept as written ("" when absent); Orvane
  // reads nothing from them.
  std::string nocheck;
  std::string offset;
  std::string format;
};

// Reads the list at `path` and finds the source of type gen_xmltv whose
// description is `description` (blanks at either end of both not counting;
// letters as written; an empty description finds nothing). A source of that description of another type
// (epg.dat) is passed over, and a second gen_xmltv one too (the first is
// taken), each with a notice in *notices ("source list line 40: ...: passed
// over"), as is an address longer than maxTextBytes. Returns true when the
// list was read to its end, with *found saying whether the source was there
// and *source filled when it was; false with *problem (the document's as
// XmlStream gives it, or a root other than <sources>).
bool findListedSource(const std::string& path, DocumentFile file, const std::string& description,
                      const SourceListOptions& options, ListedSource* source, bool* found,
                      std::vector<std::string>* notices, std::string* problem);

#endif  // ORVANE_GUIDE_SOURCE_LIST_H_

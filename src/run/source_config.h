// A <source> of the feed configuration: one whole XMLTV document (a country
// or a package, hundreds of channels) whose channels a channel map sends to
// Enigma's services, so that a user writes one element instead of a feed per
// channel and service:
//   <source>
//     <name>Sweden</name>
//     <url>http://one.example/rytecSE_Basic.xz</url>   (mirrors, in order)
//     <url>http://two.example/rytecSE_Basic.xz</url>
//     <channels>/etc/epgimport/rytec.channels.xml</channels>
//   </source>
// or, taking the mirrors and the map from a source list receivers already
// have, <sourcesfile>/etc/epgimport/rytec.sources.xml</sourcesfile> with the
// <description> of the list's source.
#ifndef ORVANE_RUN_SOURCE_CONFIG_H_
#define ORVANE_RUN_SOURCE_CONFIG_H_

#include <string>
#include <vector>

#include "base/time_texts.h"
#include "run/feed_config.h"
#include "run/xml_tree.h"

struct SourceSettings {
  std::string name;         // <name>; else the <description>
  std::vector<std::string> urls;  // <url> mirrors in the order written
  std::string channels;     // <channels>: the map's path or address
  std::string sourcesFile;  // <sourcesfile>: a source list's path
  std::string description;  // <description>: the source of that list
  std::string group;        // the global defaults, unless the source sets its own
  std::string days;
  bool replace = false;
  std::string textcoding;
  ZoneText timezone;        // the source's own zone of times without offset; "" for UTC
  std::string lang;         // preferred language of the texts; "" for the first given
  std::vector<std::string> onlyServices;  // <onlyservices> paths or patterns; none: every service
  std::string language;     // <language>, <country>, <episodes> (readEventLabels), the
  std::string country;      // global ones unless the source sets its own
  std::string episodes;
};

// Returns whether `element` is a <source>; isFeedElement, a <feed> (each of
// which the configuration reads into its feeds, in order).
bool isSourceElement(const XMLTreeElement& element);
bool isFeedElement(const XMLTreeElement& element);

// Fills *source from a <source> element and the global defaults (group,
// days, replace, textcoding, language, country, episodes; the global timezone does not reach XMLTV, whose
// times without offset are UTC). Blanks at either end of every value are
// trimmed; an <onlyservices> may hold several paths or patterns separated by
// blanks. Never fails.
void readSourceSettings(const XMLTreeElement& element, const GlobalSettings& globals,
                        SourceSettings* source);

// Where a source's document and channel map are, mirrors in order.
struct SourceLocations {
  std::vector<std::string> documents;  // the document's mirrors
  std::vector<std::string> channelMap; // the map's: a path, or addresses
};

// Finds the source's mirrors and map: its own <url>s and <channels>, or
// those of its list's source of that description, where its own <url>s
// and <channels>, when given, take the place of the list's. The list's
// notices go to *notices. Returns true with *locations holding at least one
// mirror and a map; false with *problem ("no <url>", "no <channels>",
// "the source list X has no gen_xmltv source \"D\"", the list's own problem).
bool findSourceLocations(const SourceSettings& source, SourceLocations* locations,
                         std::vector<std::string>* notices, std::string* problem);

#endif  // ORVANE_RUN_SOURCE_CONFIG_H_

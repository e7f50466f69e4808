// The feed configuration file: the guide sources (feeds) a run fetches, and
// the defaults that apply to them.
#ifndef ORVANE_RUN_FEED_CONFIG_H_
#define ORVANE_RUN_FEED_CONFIG_H_

#include <memory>
#include <string>
#include <vector>

#include "base/platform.h"
#include "base/time_texts.h"
#include "epgdb/text_coding.h"
#include "epgdb/time_zone.h"
#include "guide/download_queue.h"
#include "guide/genre_table.h"
#include "run/run_options.h"
#include "run/xml_tree.h"

// Defaults from the <global> elements; a feed without its own value takes these.
struct GlobalSettings {
  std::string group;
  std::string days;
  ZoneText timezone;         // an offset, a zone name or a POSIX rule (parseTimeZone)
  ZoneText receiverzone;     // optional zone of the startTime/stopTime columns
  bool replace = false;    // <replace>yes</replace>: every feed replaces changed programmes
  long keepHours = 0;      // <keephours>: remove events that ended this many hours ago, 0 never
  std::string textcoding;  // how texts are stored: "" (table byte 0x05) or "utf-8"
  std::string genres;      // <genres>: the owner's genres file; "" for the shipped table alone
  std::string language;    // <language>: the texts' language (readLanguageCode); "" not given
  std::string country;     // <country>: the age ratings' country (readCountryCode); "" none
  std::string episodes;    // <episodes>: "no" leaves XMLTV episode numbers out
  int downloads = kDefaultDownloads;  // <downloads>: pages downloaded at once, 1 one after another
  // Lines the run shows once its configuration is read: a global value that
  // does not read, and what is used instead.
  std::vector<std::string> notices;
};

// What the events of a feed or source say of themselves besides their
// programmes: the language code of their texts, the country of their age
// ratings, and whether an XMLTV programme's episode number shows.
struct EventLabels {
  std::string language = "swe";  // ISO 639-2 code
  std::string country;           // ISO 3166 alpha-3 code; "" no age ratings stored
  bool episodes = true;          // <episodes>no</episodes>: false
};

// Reads the labels of the feed or source `what` ("feed SVT1", "source
// Sweden") from its settings' texts: `language` (a <language>), else for
// XMLTV the `lang` it reads (readLanguageCode turns "de" into "ger"), else
// "swe"; `country`; `episodes` ("no" leaves them out). A language or country
// that does not read is named in *notices ("Unknown language 'X' for feed
// NAME, texts marked swe") and taken as not given. Never fails.
EventLabels readEventLabels(const std::string& language, const std::string& xmltvLang,
                            const std::string& country, const std::string& episodes,
                            const std::string& what, std::vector<std::string>* notices);

// One feed, read once from its element with the defaults applied: the
// values its users need, already in the form they use.
struct FeedSettings {
  std::string name;     // printed in the "Fetch " line and the listing messages
  std::string group;    // selection group text
  long days = 0;        // number of days to fetch (readFeedDayCount: 0 for none or no number)
  ZoneText timezone;    // the zone text of the feed's pages, as written
  TimeZone zone;        // that zone read (parseTimeZone), when zoneKnown
  bool zoneKnown = false;     // false: the feed is skipped, its times would be wrong
  bool ownTimezone = false;   // the <feed> gives <timezone> itself (not the global one)
  std::string skey;     // service key stored with every event
  std::string url;      // page address template with its placeholders (pageAddressFor)
  long locklen = 0;     // required clock text length, 0 for none
  bool replace = false;    // changed programmes replace the old events (global default)
  std::string charset;     // the pages' charset when they declare none or a wrong one
  TextCoding textCoding = TextCoding::kSingleByte;  // how texts are stored
  std::string channel;     // XMLTV channel id: the pages are XMLTV documents; "" for guide pages
  std::string lang;        // preferred language of an XMLTV feed's texts; "" for the first given
  EventLabels labels;      // what its events say of their language and age ratings
  // Lines the run shows before it fetches the feed: a charset, textcoding,
  // language or country value that is not known, and what is done instead
  // (as if not given).
  std::vector<std::string> notices;
};

// Returns whether a feed can be fetched at all: it has a name, a service key
// and an address. Others are passed over without a word.
bool isFeedComplete(const FeedSettings& feed);

// Returns whether a run with `options` fetches the feed: complete, and its
// group selected (isFeedSelected). Every part of a run asks this one rule.
bool isFeedRun(const FeedSettings& feed, const RunOptions& options);

// The live configuration of a run: the parser owns the tree that the feed
// loop walks until the end of the run.
struct FeedConfiguration {
  std::unique_ptr<XMLTreeParser> parser;
  const XMLTreeElement* root = nullptr;
  GlobalSettings globals;
  TimeZone receiverZone;  // globals.receiverzone read; the fixed offset "" when not given
  std::vector<FeedSettings> feeds;  // every <feed> of the root in document order (readFeedSettings)
  // The genres of XMLTV programmes' categories: the shipped table with the
  // global <genres> file's lines; made by loadFeedConfiguration for a
  // configuration with an XMLTV feed or a source, null otherwise.
  std::unique_ptr<GenreTable> genres;
};

// What became of reading the feed configuration. Every outcome but kLoaded
// comes with its line, given after each one.
enum class ConfigurationLoad {
  kLoaded,              // `configuration` is filled; no line
  kFileMissing,         // "Missing /var/etc/orvane.xml"
  kParseError,          // "Configfile parse error 1": unreadable, not well-formed
                        // XML, or declaring entities
  kNoRootElement,       // "Configfile parse error 2": parsed without a root element
  kForeignRoot,         // "Invalid configfile": the root is not <orvane>
  kGlobalValueMissing,  // "Config error: Missing global group" (or days, timezone)
  kGlobalZoneUnknown,   // "Config error: Unknown time zone 'X' in global timezone"
                        // (or receiverzone): no such zone name, no valid rule
};

// Reads, prepares ("&" becomes "&amp;") and parses the file at `path`,
// checks the root, fills the global defaults, reads every feed and the
// global zones. Returns kLoaded with `configuration` filled; any other outcome with
// *reason holding its line, line end and all; configuration->root is set
// only for kLoaded, the parsed tree (configuration->parser) and the feeds
// also for a missing or unknown global value.
ConfigurationLoad readFeedConfiguration(const std::string& path, FeedConfiguration* configuration,
                                        std::string* reason);

// The run's read of platform.paths.feedConfigPath: readFeedConfiguration, its
// reason printed on platform.out; for a loaded configuration also its genre
// table, with the notices of a <genres> file that cannot be read or of its
// lines that do not read on platform.out (the run goes on). Returns its
// outcome.
ConfigurationLoad loadFeedConfiguration(const Platform& platform,
                                        FeedConfiguration* configuration);

// Fills `feed` for one child element of the root: the defaults, then the
// element's own children when it is a <feed>, then the typed values read
// from the texts (a zone that cannot be read leaves zoneKnown false). Never
// fails.
void readFeedSettings(const XMLTreeElement& element, const GlobalSettings& globals,
                      FeedSettings* feed);

#endif  // ORVANE_RUN_FEED_CONFIG_H_

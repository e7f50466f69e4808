#include "run/feed_config.h"

#include <cstdio>
#include <string>

#include "base/iso_codes.h"
#include "base/leading_number.h"
#include "base/text_output.h"
#include "guide/page_text.h"
#include "run/element_settings.h"
#include "run/feed_days.h"

namespace {

// Reads the whole file, however large: a receiver with a hundred channels
// has a configuration well beyond 16 KiB. Returns false on a read error.
bool readWholeFile(FILE* file, std::string* text) {
  char chunk[16384];
  size_t got;
  while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0) text->append(chunk, got);
  return ferror(file) == 0;
}

// Every "&" in the file is a plain character: page addresses join their
// query parameters with it. Escaping each one lets the parser hand it back
// unchanged, and leaves any reference written in the file as written. Inside
// a CDATA section the parser reads every byte as written already, so an "&"
// there stays as it is (an escape would reach the value as "&amp;").
std::string escapeAmpersands(const std::string& text) {
  static const char kCdataOpen[] = "<![CDATA[";
  static const char kCdataClose[] = "]]>";
  std::string escaped;
  escaped.reserve(text.size() + text.size() / 8);
  size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, sizeof(kCdataOpen) - 1, kCdataOpen) == 0) {
      size_t close = text.find(kCdataClose, i + sizeof(kCdataOpen) - 1);
      size_t end = close == std::string::npos ? text.size() : close + sizeof(kCdataClose) - 1;
      escaped.append(text, i, end - i);
      i = end;
      continue;
    }
    escaped += text[i];
    if (text[i] == '&') escaped += "amp;";
    ++i;
  }
  return escaped;
}

bool hasTag(const XMLTreeElement& element, const char* name) { return element.tagName() == name; }

// The defaults from every <global> in document order; a later value (an
// empty one included) replaces an earlier one.
void readGlobalSettings(const XMLTreeElement& root, GlobalSettings* globals) {
  *globals = GlobalSettings();
  std::string downloadsText;
  bool downloadsGiven = false;
  for (const XMLTreeElement* global = root.firstChild(); global != nullptr;
       global = global->nextSibling()) {
    if (!hasTag(*global, "global")) continue;
    for (const XMLTreeElement* child = global->firstChild(); child != nullptr;
         child = child->nextSibling()) {
      if (hasTag(*child, "group")) {
        globals->group = child->text();
      } else if (hasTag(*child, "days")) {
        globals->days = child->text();
      } else if (hasTag(*child, "timezone")) {
        globals->timezone = child->text();
      } else if (hasTag(*child, "receiverzone")) {
        globals->receiverzone = child->text();
      } else if (hasTag(*child, "replace")) {
        globals->replace = child->text() == "yes";
      } else if (hasTag(*child, "keephours")) {
        globals->keepHours = readLeadingNumber(child->text());
      } else if (hasTag(*child, "textcoding")) {
        globals->textcoding = child->text();
      } else if (hasTag(*child, "genres")) {
        globals->genres = child->text();
      } else if (hasTag(*child, "language")) {
        globals->language = child->text();
      } else if (hasTag(*child, "country")) {
        globals->country = child->text();
      } else if (hasTag(*child, "episodes")) {
        globals->episodes = child->text();
      } else if (hasTag(*child, "downloads")) {
        downloadsText = child->text();
        downloadsGiven = true;
      }
    }
  }
  // A count that does not read costs the run its speed, never its guide:
  // the owner is told, and the run goes on with a count that works.
  if (downloadsGiven && !readDownloadCount(downloadsText, &globals->downloads)) {
    const long asked = readLeadingNumber(downloadsText);
    globals->downloads = asked > kMostDownloads ? kMostDownloads : kDefaultDownloads;
    globals->notices.push_back("Downloads '" + downloadsText + "' is not a number from 1 to " +
                               std::to_string(kMostDownloads) + ", " +
                               std::to_string(globals->downloads) + " used\n");
  }
}

// Every <feed> of the root, read once for the whole run.
void readFeeds(const XMLTreeElement& root, const GlobalSettings& globals,
               std::vector<FeedSettings>* feeds) {
  feeds->clear();
  for (const XMLTreeElement* element = root.firstChild(); element != nullptr;
       element = element->nextSibling()) {
    if (!hasTag(*element, "feed")) continue;
    feeds->emplace_back();
    readFeedSettings(*element, globals, &feeds->back());
  }
}

// A feed's texts of its event labels, its own or the global ones.
struct EventLabelTexts {
  std::string language;
  std::string country;
  std::string episodes;
};

// A feed as its element's settings fill it: the settings kept as written,
// and the texts that become typed values once every setting is read.
struct FeedTexts {
  FeedSettings* feed;
  std::string days;
  std::string textcoding;
  EventLabelTexts labels;
};

// The settings of a <feed>; a <timezone> of its own marks the feed's zone as
// its own rather than the global one.
const SettingReader<FeedTexts> kFeedSettings[] = {
    {"name", [](const std::string& value, FeedTexts* t) { t->feed->name = value; }},
    {"group", [](const std::string& value, FeedTexts* t) { t->feed->group = value; }},
    {"days", [](const std::string& value, FeedTexts* t) { t->days = value; }},
    {"timezone",
     [](const std::string& value, FeedTexts* t) {
       t->feed->timezone = value;
       t->feed->ownTimezone = true;
     }},
    {"skey", [](const std::string& value, FeedTexts* t) { t->feed->skey = value; }},
    {"url", [](const std::string& value, FeedTexts* t) { t->feed->url = value; }},
    {"locklen",
     [](const std::string& value, FeedTexts* t) { t->feed->locklen = readLeadingNumber(value); }},
    {"replace", [](const std::string& value, FeedTexts* t) { t->feed->replace = value == "yes"; }},
    {"charset", [](const std::string& value, FeedTexts* t) { t->feed->charset = value; }},
    {"textcoding", [](const std::string& value, FeedTexts* t) { t->textcoding = value; }},
    {"channel", [](const std::string& value, FeedTexts* t) { t->feed->channel = value; }},
    {"lang", [](const std::string& value, FeedTexts* t) { t->feed->lang = value; }},
    {"language", [](const std::string& value, FeedTexts* t) { t->labels.language = value; }},
    {"country", [](const std::string& value, FeedTexts* t) { t->labels.country = value; }},
    {"episodes", [](const std::string& value, FeedTexts* t) { t->labels.episodes = value; }},
};

// The values read from the feed's texts, and a notice for a charset,
// textcoding, language or country that is not known: such a value is taken
// as not given, as it always was, but the owner learns that the setting
// does nothing.
void readTypedValues(const std::string& daysText, const std::string& textcoding,
                     const EventLabelTexts& labels, FeedSettings* feed) {
  feed->days = readFeedDayCount(daysText);
  feed->zoneKnown = parseTimeZone(feed->timezone, &feed->zone);
  if (!readTextCoding(textcoding, &feed->textCoding)) {
    feed->notices.push_back("Unknown textcoding '" + textcoding + "' for feed " + feed->name +
                            ", texts stored one byte a character\n");
  }
  PageCharset charset;
  if (!feed->charset.empty() && !findPageCharset(feed->charset, &charset)) {
    feed->notices.push_back("Unknown charset '" + feed->charset + "' for feed " + feed->name +
                            ", the pages' own charset read\n");
  }
  std::vector<std::string> notices;
  feed->labels = readEventLabels(labels.language, feed->channel.empty() ? "" : feed->lang,
                                 labels.country, labels.episodes, "feed " + feed->name, &notices);
  for (const std::string& notice : notices) feed->notices.push_back(notice + "\n");
}

ConfigurationLoad refuse(std::string* reason, const char* line, ConfigurationLoad outcome) {
  *reason = line;
  return outcome;
}

ConfigurationLoad refuseZone(std::string* reason, const std::string& text, const char* element) {
  *reason = "Config error: Unknown time zone '" + text + "' in global " + element + "\n";
  return ConfigurationLoad::kGlobalZoneUnknown;
}

}  // namespace

ConfigurationLoad readFeedConfiguration(const std::string& path, FeedConfiguration* configuration,
                                        std::string* reason) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return refuse(reason, "Missing /var/etc/orvane.xml\n", ConfigurationLoad::kFileMissing);
  }
  configuration->parser.reset(new XMLTreeParser("ISO-8859-1"));
  std::string text;
  bool readOk = readWholeFile(file, &text);
  fclose(file);

  // A file that cannot be read whole is refused like one that does not parse.
  std::string prepared = escapeAmpersands(text);
  if (!readOk || !configuration->parser->parseDocument(prepared.data(), prepared.size())) {
    configuration->parser.reset();
    return refuse(reason, "Configfile parse error 1\n", ConfigurationLoad::kParseError);
  }
  // Expat refuses a document without an element, so a parsed document
  // always has a root; the check stays as the tree's own contract allows none.
  const XMLTreeElement* root = configuration->parser->rootElement();
  if (root == nullptr) {
    return refuse(reason, "Configfile parse error 2\n", ConfigurationLoad::kNoRootElement);
  }
  if (!hasTag(*root, "orvane")) {
    return refuse(reason, "Invalid configfile\n", ConfigurationLoad::kForeignRoot);
  }

  readGlobalSettings(*root, &configuration->globals);
  const GlobalSettings& globals = configuration->globals;
  readFeeds(*root, globals, &configuration->feeds);
  const ConfigurationLoad kMissing = ConfigurationLoad::kGlobalValueMissing;
  if (globals.group.empty()) {
    return refuse(reason, "Config error: Missing global group\n", kMissing);
  }
  if (globals.days.empty()) {
    return refuse(reason, "Config error: Missing global days\n", kMissing);
  }
  if (globals.timezone.empty()) {
    return refuse(reason, "Config error: Missing global timezone\n", kMissing);
  }
  // A zone that cannot be read ends the run like a missing value: every
  // feed without its own zone would store wrong times.
  TimeZone globalZone;
  if (!parseTimeZone(globals.timezone, &globalZone)) {
    return refuseZone(reason, globals.timezone, "timezone");
  }
  if (!globals.receiverzone.empty() &&
      !parseTimeZone(globals.receiverzone, &configuration->receiverZone)) {
    return refuseZone(reason, globals.receiverzone, "receiverzone");
  }
  configuration->root = root;
  return ConfigurationLoad::kLoaded;
}

ConfigurationLoad loadFeedConfiguration(const Platform& platform,
                                        FeedConfiguration* configuration) {
  std::string reason;
  const ConfigurationLoad load =
      readFeedConfiguration(platform.paths.feedConfigPath, configuration, &reason);
  printText(reason, platform.out);
  if (load != ConfigurationLoad::kLoaded) return load;
  for (const std::string& notice : configuration->globals.notices) printText(notice, platform.out);
  // The table is made only for a configuration that reads XMLTV: a run of
  // guide pages alone has no category to look up.
  bool readsXmltv = false;
  for (const FeedSettings& feed : configuration->feeds) readsXmltv |= !feed.channel.empty();
  for (const XMLTreeElement* child = configuration->root->firstChild(); child != nullptr;
       child = child->nextSibling()) {
    readsXmltv |= hasTag(*child, "source");
  }
  if (!readsXmltv) return load;
  configuration->genres.reset(new GenreTable);
  const std::string& genresFile = configuration->globals.genres;
  if (!genresFile.empty()) {
    std::vector<std::string> notices;
    configuration->genres->addFile(genresFile, &notices);
    for (const std::string& notice : notices) printText(notice + "\n", platform.out);
  }
  return load;
}

bool isFeedComplete(const FeedSettings& feed) {
  return !feed.name.empty() && !feed.skey.empty() && !feed.url.empty();
}

bool isFeedRun(const FeedSettings& feed, const RunOptions& options) {
  return isFeedComplete(feed) && isFeedSelected(feed.group, options);
}

void readFeedSettings(const XMLTreeElement& element, const GlobalSettings& globals,
                      FeedSettings* feed) {
  *feed = FeedSettings();
  feed->group = globals.group;
  feed->timezone = globals.timezone;
  feed->replace = globals.replace;
  FeedTexts texts = {feed, globals.days, globals.textcoding,
                     {globals.language, globals.country, globals.episodes}};
  if (hasTag(element, "feed")) readElementSettings(element, kFeedSettings, &texts);
  readTypedValues(texts.days, texts.textcoding, texts.labels, feed);
}

EventLabels readEventLabels(const std::string& language, const std::string& xmltvLang,
                            const std::string& country, const std::string& episodes,
                            const std::string& what, std::vector<std::string>* notices) {
  EventLabels labels;
  // A lang that names no language code leaves the texts marked as before.
  std::string fromLang;
  if (!xmltvLang.empty() && readLanguageCode(xmltvLang, &fromLang)) labels.language = fromLang;
  if (!language.empty() && !readLanguageCode(language, &labels.language)) {
    notices->push_back("Unknown language '" + language + "' for " + what + ", texts marked " +
                       labels.language);
  }
  if (!country.empty() && !readCountryCode(country, &labels.country)) {
    notices->push_back("Unknown country '" + country + "' for " + what + ", no age ratings stored");
  }
  labels.episodes = episodes != "no";
  return labels;
}

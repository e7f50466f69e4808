/*
 * Reads a <source> element into SourceSettings and finds where its document and channel map are.
 * readSourceSettings resets the settings, seeds them with the global defaults, and then lets the
 * table of tag setters overwrite or add from the element's children. findSourceLocations works
 * from those settings. It first takes the mirrors and map of a listed source when a <sourcesfile>
 * is given, then lets the source's own <url>s and <channels> replace them. Both a mirror and a map
 * must be left over.
 */
#include "run/source_config.h"

#include "guide/source_list.h"
#include "run/element_settings.h"

namespace {

// The words of `text` separated by blanks.
void appendWords(const std::string& text, std::vector<std::string>* words) {
  // For example, "  /a/b.xml\t c " yields "/a/b.xml" and "c"; an empty or all-blank text adds no
  // word.
  const char* blanks = " \t\r\n";
  size_t at = text.find_first_not_of(blanks);
  while (at != std::string::npos) {
    const size_t end = text.find_first_of(blanks, at);
    // The last word runs to the end of the text, which a length of npos takes whole.
    words->push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? end : text.find_first_not_of(blanks, end);
  }
}

// The settings of a <source>; every <url> adds a mirror, every
// <onlyservices> its paths or patterns.
const SettingReader<SourceSettings> kSourceSettings[] = {
    {"name", [](const std::string& value, SourceSettings* s) { s->name = value; }},
    {"url",
     [](const std::string& value, SourceSettings* s) {
       // An empty <url> adds no mirror; each further one appends, so the mirrors keep the written
       // order.
       if (!value.empty()) s->urls.push_back(value);
     }},
    {"channels", [](const std::string& value, SourceSettings* s) { s->channels = value; }},
    {"sourcesfile", [](const std::string& value, SourceSettings* s) { s->sourcesFile = value; }},
    {"description", [](const std::string& value, SourceSettings* s) { s->description = value; }},
    {"group", [](const std::string& value, SourceSettings* s) { s->group = value; }},
    {"days", [](const std::string& value, SourceSettings* s) { s->days = value; }},
    {"replace", [](const std::string& value, SourceSettings* s) { s->replace = value == "yes"; }},
    {"textcoding", [](const std::string& value, SourceSettings* s) { s->textcoding = value; }},
    {"timezone", [](const std::string& value, SourceSettings* s) { s->timezone = value; }},
    {"lang", [](const std::string& value, SourceSettings* s) { s->lang = value; }},
    {"onlyservices",
     [](const std::string& value, SourceSettings* s) { appendWords(value, &s->onlyServices); }},
    {"language", [](const std::string& value, SourceSettings* s) { s->language = value; }},
    {"country", [](const std::string& value, SourceSettings* s) { s->country = value; }},
    {"episodes", [](const std::string& value, SourceSettings* s) { s->episodes = value; }},
};

}  // namespace

bool isSourceElement(const XMLTreeElement& element) { return element.tagName() == "source"; }

bool isFeedElement(const XMLTreeElement& element) { return element.tagName() == "feed"; }

void readSourceSettings(const XMLTreeElement& element, const GlobalSettings& globals,
                        SourceSettings* source) {
  *source = SourceSettings();
  // Globals go in before the element is read, so the element's own values win; name, mirrors, map,
  // timezone, lang and onlyServices start empty.
  source->group = globals.group;
  source->days = globals.days;
  source->replace = globals.replace;
  source->textcoding = globals.textcoding;
  source->language = globals.language;
  source->country = globals.country;
  source->episodes = globals.episodes;
  readElementSettings(element, kSourceSettings, source);
  // A source given only by <sourcesfile> and <description> is thus named by its description.
  if (source->name.empty()) source->name = source->description;
}

bool findSourceLocations(const SourceSettings& source, SourceLocations* locations,
                         std::vector<std::string>* notices, std::string* problem) {
  *locations = SourceLocations();
  // The list is read only when named; otherwise the source's own <url>s and <channels> must supply
  // everything.
  if (!source.sourcesFile.empty()) {
    ListedSource listed;
    bool found = false;
    // A list that cannot be read keeps its own problem text, prefixed with the list's path.
    if (!findListedSource(source.sourcesFile, DocumentFile::kNamed, source.description,
                          SourceListOptions(), &listed, &found, notices, problem)) {
      *problem = "source list " + source.sourcesFile + ": " + *problem;
      return false;
    }
    // The list was read but holds no source of this description.
    if (!found) {
      *problem = "the source list " + source.sourcesFile + " has no gen_xmltv source \"" +
                 source.description + "\"";
      return false;
    }
    // The list's values come first so that the own values below replace them whole rather than
    // merging: three listed mirrors and one own <url> leave that one.
    locations->documents = listed.urls;
    locations->channelMap = listed.channelMap;
  }
  if (!source.urls.empty()) locations->documents = source.urls;
  // The own map is a single path or address, held as a one-entry list.
  if (!source.channels.empty()) locations->channelMap = {source.channels};
  // Checked only after the overrides, so either the list or the element can supply each part; with
  // neither, "no <url>" is reported before the map is checked.
  if (locations->documents.empty()) {
    *problem = "no <url>";
    return false;
  }
  if (locations->channelMap.empty()) {
    *problem = "no <channels>";
    return false;
  }
  return true;
}

#include "run/source_config.h"

#include "guide/source_list.h"

namespace {

std::string trimmed(const std::string& text) {
  const char* blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The words of `text` separated by blanks.
void appendWords(const std::string& text, std::vector<std::string>* words) {
  const char* blanks = " \t\r\n";
  size_t at = text.find_first_not_of(blanks);
  while (at != std::string::npos) {
    const size_t end = text.find_first_of(blanks, at);
    words->push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? end : text.find_first_not_of(blanks, end);
  }
}

// One child of a <source>; returns false for a tag that is not a source's.
bool readSourceValue(const std::string& tag, const std::string& value, SourceSettings* source) {
  if (tag == "name") {
    source->name = value;
  } else if (tag == "url") {
    if (!value.empty()) source->urls.push_back(value);
  } else if (tag == "channels") {
    source->channels = value;
  } else if (tag == "sourcesfile") {
    source->sourcesFile = value;
  } else if (tag == "description") {
    source->description = value;
  } else if (tag == "group") {
    source->group = value;
  } else if (tag == "days") {
    source->days = value;
  } else if (tag == "replace") {
    source->replace = value == "yes";
  } else if (tag == "textcoding") {
    source->textcoding = value;
  } else if (tag == "timezone") {
    source->timezone = value;
  } else if (tag == "lang") {
    source->lang = value;
  } else if (tag == "onlyservices") {
    appendWords(value, &source->onlyServices);
  } else if (tag == "language") {
    source->language = value;
  } else if (tag == "country") {
    source->country = value;
  } else if (tag == "episodes") {
    source->episodes = value;
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool isSourceElement(const XMLTreeElement& element) { return element.tagName() == "source"; }

bool isFeedElement(const XMLTreeElement& element) { return element.tagName() == "feed"; }

void readSourceSettings(const XMLTreeElement& element, const GlobalSettings& globals,
                        SourceSettings* source) {
  *source = SourceSettings();
  source->group = globals.group;
  source->days = globals.days;
  source->replace = globals.replace;
  source->textcoding = globals.textcoding;
  source->language = globals.language;
  source->country = globals.country;
  source->episodes = globals.episodes;
  for (const XMLTreeElement* child = element.firstChild(); child != nullptr;
       child = child->nextSibling()) {
    readSourceValue(child->tagName(), trimmed(child->text()), source);
  }
  if (source->name.empty()) source->name = source->description;
}

bool findSourceLocations(const SourceSettings& source, SourceLocations* locations,
                         std::vector<std::string>* notices, std::string* problem) {
  *locations = SourceLocations();
  if (!source.sourcesFile.empty()) {
    ListedSource listed;
    bool found = false;
    if (!findListedSource(source.sourcesFile, DocumentFile::kNamed, source.description,
                          SourceListOptions(), &listed, &found, notices, problem)) {
      *problem = "source list " + source.sourcesFile + ": " + *problem;
      return false;
    }
    if (!found) {
      *problem = "the source list " + source.sourcesFile + " has no gen_xmltv source \"" +
                 source.description + "\"";
      return false;
    }
    locations->documents = listed.urls;
    locations->channelMap = listed.channelMap;
  }
  if (!source.urls.empty()) locations->documents = source.urls;
  if (!source.channels.empty()) locations->channelMap = {source.channels};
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

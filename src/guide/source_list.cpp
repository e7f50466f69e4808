/*
 * Finds one source in a source list by streaming the document through expat, whose start, end and
 * text callbacks share one SourceListReader. The depths recorded when a <source>, <mappings> or
 * mapping <channel> opens let the end callback tell which of them closes. A capture kind and its
 * depth say whose text the text callback gathers. Each finished <source> is compared with the
 * wanted description, and the first gen_xmltv match is kept. The chosen source's channel map is
 * resolved only after the whole document is read, since <mappings> may follow it.
 */
#include "guide/source_list.h"

#include <cstring>
#include <map>

#include "base/private_file.h"

namespace {

// What the element whose text is being gathered is for.
enum class Capture { kNone, kDescription, kSourceUrl, kMappingUrl };

// The state of one read, shared by expat's callbacks.
struct SourceListReader {
  const SourceListOptions* options = nullptr;
  std::string wanted;  // the description looked for, trimmed
  std::string listDirectory;
  XmlStream* stream = nullptr;
  std::vector<std::string>* notices = nullptr;

  std::string category;  // of the <sourcecat> the parse is in

  // <mappings>: the map names and their mirrors.
  size_t mappingsDepth = 0;  // 0 outside <mappings>
  size_t mappingDepth = 0;   // 0 outside one of its <channel>s
  std::string mappingName;
  std::map<std::string, std::vector<std::string>> mappings;

  size_t sourceDepth = 0;  // 0 outside a <source>
  std::string type;
  ListedSource source;  // the one being read

  Capture capture = Capture::kNone;
  // Text is gathered only at exactly this depth, so the text of elements nested inside a captured
  // one is left out.
  size_t captureDepth = 0;
  std::string text;
  bool textTooLong = false;

  bool found = false;
  ListedSource chosen;

  void notice(const std::string& what, long line) {
    notices->push_back("source list line " + std::to_string(line) + ": " + what +
                       ": passed over");
  }
  long line() const { return static_cast<long>(XML_GetCurrentLineNumber(stream->parser())); }

  void startSource(const XML_Char** attributes);
  void finishSource();
  void finishText();
};

std::string attributeOr(const XML_Char** attributes, const char* name) {
  const char* value = findAttribute(attributes, name);
  return value != nullptr ? value : "";
}

std::string trimmed(std::string text) {
  trimXmlSpace(&text);
  return text;
}

void SourceListReader::startSource(const XML_Char** attributes) {
  sourceDepth = stream->depth();
  source = ListedSource();
  source.category = category;
  source.line = line();
  source.channels = attributeOr(attributes, "channels");
  source.nocheck = attributeOr(attributes, "nocheck");
  source.offset = attributeOr(attributes, "offset");
  source.format = attributeOr(attributes, "format");
  type = attributeOr(attributes, "type");
}

// A source's end tag: taken when it is the one wanted.
void SourceListReader::finishSource() {
  sourceDepth = 0;
  // An empty wanted description matches no source, even one whose description is also empty.
  if (wanted.empty() || source.description != wanted) return;
  const std::string quoted = "the source \"" + shownText(wanted) + "\"";
  if (type != "gen_xmltv") {
    notice(quoted + " is of type \"" + shownText(type) + "\", not gen_xmltv", source.line);
  } else if (found) {
    notice(quoted + " is listed again (the one of line " + std::to_string(chosen.line) +
               " is taken)",
           source.line);
  } else {
    found = true;
    // Moving out is enough: startSource resets source before the next one is read.
    chosen = std::move(source);
  }
}

void SourceListReader::finishText() {
  trimXmlSpace(&text);
  // A description is kept even when it was cut at maxTextBytes; a cut address is dropped with a
  // notice instead.
  if (capture == Capture::kDescription) {
    source.description.swap(text);
  } else if (textTooLong) {
    notice("an address longer than " + std::to_string(options->maxTextBytes) + " bytes", line());
  } else if (!text.empty()) {
    // operator[] creates the entry for mappingName on its first address, so one map name gathers
    // the <url>s of all its <channel>s in order.
    std::vector<std::string>& urls =
        capture == Capture::kSourceUrl ? source.urls : mappings[mappingName];
    urls.push_back(text);
  }
  capture = Capture::kNone;
}

// Which text an element's start opens, where it stands.
Capture captureFor(const SourceListReader& reader, const char* name, size_t depth) {
  const bool url = strcmp(name, "url") == 0;
  // Only direct children of the open <source> count, so a <url> deeper inside it is not one of its
  // mirrors.
  if (reader.sourceDepth != 0 && depth == reader.sourceDepth + 1) {
    if (url) return Capture::kSourceUrl;
    if (strcmp(name, "description") == 0) return Capture::kDescription;
  }
  if (reader.mappingDepth != 0 && depth == reader.mappingDepth + 1 && url) {
    return Capture::kMappingUrl;
  }
  return Capture::kNone;
}

void XMLCALL startElement(void* data, const XML_Char* name, const XML_Char** attributes) {
  SourceListReader* reader = XmlStream::ownerOf<SourceListReader>(data);
  XmlStream* stream = reader->stream;
  if (!stream->enter()) return;
  const size_t depth = stream->depth();
  if (depth == 1) {
    stream->acceptRoot(name, "sources", "a source list");
  } else if (reader->sourceDepth == 0 && strcmp(name, "source") == 0) {
    reader->startSource(attributes);
  } else if (depth == 2 && strcmp(name, "sourcecat") == 0) {
    reader->category = attributeOr(attributes, "sourcecatname");
  } else if (depth == 2 && strcmp(name, "mappings") == 0) {
    reader->mappingsDepth = depth;
  } else if (reader->mappingsDepth != 0 && depth == reader->mappingsDepth + 1 &&
             strcmp(name, "channel") == 0) {
    reader->mappingDepth = depth;
    reader->mappingName = attributeOr(attributes, "name");
  } else if (reader->capture == Capture::kNone) {
    reader->capture = captureFor(*reader, name, depth);
    reader->captureDepth = depth;
    reader->text.clear();
    reader->textTooLong = false;
  }
}

void XMLCALL endElement(void* data, const XML_Char*) {
  SourceListReader* reader = XmlStream::ownerOf<SourceListReader>(data);
  const size_t depth = reader->stream->depth();
  // Depths here are at least 1, so a depth field left at 0 never matches.
  if (reader->capture != Capture::kNone && depth == reader->captureDepth) {
    reader->finishText();
  } else if (depth == reader->sourceDepth) {
    reader->finishSource();
  } else if (depth == reader->mappingDepth) {
    reader->mappingDepth = 0;
  } else if (depth == reader->mappingsDepth) {
    reader->mappingsDepth = 0;
  } else if (depth == 2) {
    reader->category.clear();
  }
  reader->stream->leave();
}

void XMLCALL characterData(void* data, const XML_Char* text, int length) {
  SourceListReader* reader = XmlStream::ownerOf<SourceListReader>(data);
  if (reader->capture == Capture::kNone || reader->stream->depth() != reader->captureDepth ||
      reader->textTooLong) {
    return;
  }
  reader->text.append(text, static_cast<size_t>(length));
  // Once cut to maxTextBytes, the flag stops further appends and lets finishText report an address
  // that was too long.
  if (reader->text.size() > reader->options->maxTextBytes) {
    reader->textTooLong = true;
    reader->text.resize(reader->options->maxTextBytes);
  }
}

// The channel map's mirrors of the chosen source, once the whole list
// (whose <mappings> may come last) is read.
std::vector<std::string> channelMapOf(const SourceListReader& reader, const std::string& channels) {
  if (channels.empty()) return {};
  auto mapping = reader.mappings.find(channels);
  // A <mappings> entry with no addresses falls through to the attribute itself.
  if (mapping != reader.mappings.end() && !mapping->second.empty()) return mapping->second;
  // An address or an absolute path is used as written; any other name is joined to the list's
  // directory with '/'.
  if (channels.find("://") != std::string::npos || channels[0] == '/') return {channels};
  return {reader.listDirectory + "/" + channels};
}

}  // namespace

bool findListedSource(const std::string& path, DocumentFile file, const std::string& description,
                      const SourceListOptions& options, ListedSource* source, bool* found,
                      std::vector<std::string>* notices, std::string* problem) {
  *found = false;
  SourceListReader reader;
  reader.options = &options;
  // Both sides are trimmed, since finishText trims every description it stores.
  reader.wanted = trimmed(description);
  reader.listDirectory = directoryOf(path);
  reader.notices = notices;
  XmlStream stream(options.limits, &reader);
  reader.stream = &stream;
  stream.setHandlers(startElement, endElement, characterData);
  // On a failed parse *found stays false and *source is left alone.
  if (!stream.parseFile(path, file, problem)) return false;
  if (reader.found) {
    *found = true;
    *source = std::move(reader.chosen);
    source->channelMap = channelMapOf(reader, source->channels);
  }
  return true;
}

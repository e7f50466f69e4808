#include "guide/channel_map.h"

#include <cstring>
#include <functional>
#include <unordered_set>

#include "guide/service_reference.h"

namespace {

// An id's list of services and one service: a line that pairs them again
// is a duplicate. The list's address names the id (the map's nodes stay
// where they are while it grows).
struct Pair {
  const void* id;
  uint32_t service;
  bool operator==(const Pair& other) const { return id == other.id && service == other.service; }
};

struct PairHash {
  size_t operator()(const Pair& pair) const {
    return std::hash<const void*>()(pair.id) * 31 + pair.service;
  }
};

}  // namespace

// The state of one read, shared by expat's callbacks.
struct ChannelMapReader {
  const ChannelMapOptions* options = nullptr;
  ChannelMap* map = nullptr;
  std::vector<std::string>* notices = nullptr;
  XmlStream* stream = nullptr;

  bool inChannel = false;  // inside a <channel> of the root
  bool hasId = false;
  std::string id;
  std::string text;      // the reference as written so far
  bool tooLong = false;  // the reference passed maxReferenceBytes

  // Services by their key (the ten fields' key, then the rest as written).
  std::unordered_map<std::string, uint32_t> serviceByKey;
  std::unordered_set<Pair, PairHash> pairs;

  void passOver(const std::string& why) {
    ++map->counts_.passedOver;
    notices->push_back("channel map line " +
                       std::to_string(XML_GetCurrentLineNumber(stream->parser())) + ": " + why +
                       ": passed over");
  }

  void countDistinct() {
    map->counts_.ids = static_cast<long>(map->ids_.size());
    map->counts_.references = static_cast<long>(map->references_.size());
  }

  uint32_t serviceOf(std::string key) {
    auto found = serviceByKey.emplace(std::move(key), static_cast<uint32_t>(map->references_.size()));
    if (found.second) map->references_.push_back(text);
    return found.first->second;
  }

  // A <channel> line's end: its reference checked and, when it names a
  // service, paired with its id unless the id has it already.
  void finishLine() {
    ++map->counts_.lines;
    if (!hasId || id.empty()) {
      passOver("a <channel> without an id");
      return;
    }
    if (tooLong) {
      passOver("the reference of " + shownText(id) + " is longer than " +
               std::to_string(options->maxReferenceBytes) + " bytes");
      return;
    }
    trimXmlSpace(&text);
    std::string key;
    size_t end = 0;
    ServiceFields fields = readServiceFields(text.data(), text.size(), &key, &end);
    if (fields != ServiceFields::kTen) {
      passOver("the reference \"" + shownText(text) + "\" of " + shownText(id) +
               (fields == ServiceFields::kFewer ? " has fewer than ten fields"
                                                : " is not ten hex fields"));
      return;
    }
    key.append(text, end, std::string::npos);
    const uint32_t service = serviceOf(std::move(key));
    std::vector<uint32_t>& services = map->ids_[foldChannelId(id)];
    if (!pairs.insert(Pair{&services, service}).second) {
      ++map->counts_.duplicates;
      return;
    }
    services.push_back(service);
    ++map->counts_.mappings;
  }
};

namespace {

void XMLCALL startElement(void* data, const XML_Char* name, const XML_Char** attributes) {
  ChannelMapReader* reader = XmlStream::ownerOf<ChannelMapReader>(data);
  XmlStream* stream = reader->stream;
  if (!stream->enter()) return;
  if (stream->depth() == 1) {
    stream->acceptRoot(name, "channels", "a channel map");
  } else if (stream->depth() == 2 && strcmp(name, "channel") == 0) {
    const char* id = findAttribute(attributes, "id");
    reader->inChannel = true;
    reader->hasId = id != nullptr;
    reader->id = id != nullptr ? id : "";
    reader->text.clear();
    reader->tooLong = false;
  }
}

void XMLCALL endElement(void* data, const XML_Char*) {
  ChannelMapReader* reader = XmlStream::ownerOf<ChannelMapReader>(data);
  if (reader->stream->depth() == 2 && reader->inChannel) {
    reader->inChannel = false;
    reader->finishLine();
  }
  reader->stream->leave();
}

void XMLCALL characterData(void* data, const XML_Char* text, int length) {
  ChannelMapReader* reader = XmlStream::ownerOf<ChannelMapReader>(data);
  if (!reader->inChannel || reader->stream->depth() != 2 || reader->tooLong) return;
  reader->text.append(text, static_cast<size_t>(length));
  reader->tooLong = reader->text.size() > reader->options->maxReferenceBytes;
}

}  // namespace

const std::vector<uint32_t>* ChannelMap::find(const std::string& id) const {
  auto found = ids_.find(foldChannelId(id));
  return found != ids_.end() ? &found->second : nullptr;
}

std::string foldChannelId(const std::string& id) {
  std::string folded = id;
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

bool readChannelMap(const std::string& path, DocumentFile file, const ChannelMapOptions& options,
                    ChannelMap* map, std::vector<std::string>* notices, std::string* problem) {
  *map = ChannelMap();
  ChannelMapReader reader;
  reader.options = &options;
  reader.map = map;
  reader.notices = notices;
  XmlStream stream(options.limits, &reader);
  reader.stream = &stream;
  stream.setHandlers(startElement, endElement, characterData);
  const bool whole = stream.parseFile(path, file, problem);
  reader.countDistinct();
  return whole;
}

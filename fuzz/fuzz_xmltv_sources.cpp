// Channel maps, source lists and the box's service files, read from one
// input as the source element reads them, the first input byte choosing
// plain, gzip or xz and the limits made small so that the fuzzer reaches
// them. Besides not crashing: a map's counts agree with what it holds, every
// service it holds is a reference of ten hex fields without blanks at either
// end that the box's services, collected from the same bytes, answer for
// without fault; every notice is one line; a source found has its
// description.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "guide/channel_map.h"
#include "guide/service_reference.h"
#include "guide/source_list.h"
#include "run/box_services.h"

namespace {

bool oneLine(const std::vector<std::string>& notices) {
  for (const std::string& notice : notices) {
    if (notice.find('\n') != std::string::npos || notice.find('\r') != std::string::npos) return false;
  }
  return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Limits small enough for the fuzzer's inputs to reach them.
void makeSmall(XmlStreamLimits* limits) {
  limits->maxDepth = 8;
  limits->maxTokenBytes = 4096;
  limits->document.inflateRatioFloor = 4096;
}

void checkMap(const std::string& path, const std::string& bytes) {
  ChannelMapOptions options;
  makeSmall(&options.limits);
  options.maxReferenceBytes = 128;
  ChannelMap map;
  std::vector<std::string> notices;
  std::string problem;
  bool whole = readChannelMap(path, DocumentFile::kNamed, options, &map, &notices, &problem);
  require(whole == problem.empty(), "a failed map read names its problem, a whole one none", problem);
  require(oneLine(notices), "every notice of a map is one line", escaped(bytes));
  const ChannelMapCounts& counts = map.counts();
  require(counts.references == static_cast<long>(map.serviceCount()), "the services are counted");
  require(counts.lines == counts.mappings + counts.duplicates + counts.passedOver,
          "every line is stored, a duplicate or passed over", escaped(bytes));
  require(static_cast<long>(notices.size()) == counts.passedOver, "a notice per line passed over");
  BoxServices box;
  box.collect(bytes);
  for (uint32_t service = 0; service < map.serviceCount(); ++service) {
    const std::string& reference = map.reference(service);
    std::string key;
    size_t end = 0;
    require(readServiceFields(reference.data(), reference.size(), &key, &end) == ServiceFields::kTen,
            "a service held has ten hex fields", escaped(reference));
    require(reference.size() <= options.maxReferenceBytes, "a service held is within the limit");
    require(!isBlank(reference.front()) && !isBlank(reference.back()), "a service held is trimmed",
            escaped(reference));
    box.contains(reference);
  }
}

void checkList(const std::string& path, const std::string& bytes) {
  SourceListOptions options;
  makeSmall(&options.limits);
  options.maxTextBytes = 128;
  ListedSource source;
  bool found = false;
  std::vector<std::string> notices;
  std::string problem;
  bool whole = findListedSource(path, DocumentFile::kNamed, "a", options, &source, &found, &notices,
                                &problem);
  require(whole == problem.empty(), "a failed list read names its problem, a whole one none", problem);
  require(oneLine(notices), "every notice of a list is one line", escaped(bytes));
  if (found) {
    require(source.description == "a", "the source found has its description", escaped(bytes));
    for (const std::string& url : source.urls) {
      require(!url.empty() && url.size() <= options.maxTextBytes, "a mirror is kept whole", escaped(url));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string path = scratchDirectory() + "/document";
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  writeScratchFile(path, compressedForFuzzing(bytes, data[0] % 3));
  checkMap(path, bytes);
  checkList(path, bytes);
  return 0;
}

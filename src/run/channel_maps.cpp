/*
 * Loads each channel map once per set of locations and hands every later request the same shared
 * object. Locations are tried in order until one reads: a text without "://" is read as a file, an
 * address is fetched through the run's sources first. The loaded map keeps the problem of the last
 * location that failed, cleared as soon as one reads. Only the notices of the location that read
 * are printed.
 */
#include "run/channel_maps.h"

#include "base/text_output.h"
#include "guide/document_bytes.h"


std::shared_ptr<const LoadedChannelMap> ChannelMaps::mapFor(
    const std::vector<std::string>& locations, const XmltvPassRun& run) {
  // Each location ends with "\n" in the key, so {"a", "b"} gives "a\nb\n" and never matches the
  // single location "ab".
  std::string key;
  for (const std::string& location : locations) key += location + "\n";
  auto found = maps_.find(key);
  if (found != maps_.end()) return found->second;
  auto loaded = std::make_shared<LoadedChannelMap>();
  std::vector<std::string> notices;
  for (const std::string& location : locations) {
    std::string problem;
    // Cleared on each try, so a map that finally reads carries no problem from an earlier
    // location.
    loaded->problem.clear();
    if (location.find("://") == std::string::npos) {
      if (readChannelMap(location, DocumentFile::kNamed, ChannelMapOptions(), &loaded->map,
                         &notices, &problem)) {
        break;
      }
    } else {
      // An address is downloaded once per run, beside the guide documents.
      bool downloaded = false;
      // expectReader and readerDone bracket the fetch and read of this address, and readerDone is
      // reached whether or not it read.
      run.sources->expectReader(location);
      const std::string path =
          run.sources->documentFor(location, run.debugLevel, &downloaded, &problem);
      // A map is read only from a document that was downloaded; otherwise `problem` holds why the
      // download failed.
      const bool read = downloaded && readChannelMap(path, DocumentFile::kDownloaded,
                                                     ChannelMapOptions(), &loaded->map, &notices,
                                                     &problem);
      run.sources->readerDone(location);
      if (read) break;
    }
    loaded->problem = "channel map " + location + ": " + problem;
    // Notices of a location that failed are dropped, so they never mix with those of a later one.
    notices.clear();
  }
  if (run.debugLevel >= 1) {
    for (const std::string& notice : notices) printPassLine(notice + "\n", run);
  }
  // A map none of whose locations read is stored too, so it is not tried again for this key.
  maps_[key] = loaded;
  return loaded;
}

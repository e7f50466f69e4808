/*
 * Downloads each XMLTV document once, on its first request, and keeps it until its expected
 * readers are done. expectReader raises an address's reader count, documentFor fetches the
 * document once and then reports the stored outcome, and readerDone lowers the count, deleting the
 * file and forgetting the address at zero. fetch creates a private directory beside the page file
 * at the first download, and the destructor deletes any files still there, then the directory.
 */
#include "run/xmltv_feed.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/private_file.h"
#include "guide/page_download.h"

bool hasDayPlaceholders(const std::string& urlTemplate) {
  // Expands the template as for day 0; if the text comes back changed, some placeholder was
  // substituted.
  return pageAddressFor(urlTemplate, 0, "00000000") != urlTemplate;
}

XmltvSources::~XmltvSources() {
  for (const auto& entry : sources_) {
    if (!entry.second.path.empty()) remove(entry.second.path.c_str());
  }
  if (!directory_.empty()) rmdir(directory_.c_str());
}

void XmltvSources::expectReader(const std::string& address) { ++sources_[address].readersLeft; }

std::string XmltvSources::documentFor(const std::string& address, int debugLevel,
                                      bool* downloaded, std::string* failure) {
  Source& source = sources_[address];
  // The fetched flag, not the path, stops a retry, so an address that left no file keeps returning
  // "" until readerDone forgets it.
  if (!source.fetched) fetch(address, debugLevel, &source);
  if (downloaded != nullptr) *downloaded = source.downloaded;
  if (failure != nullptr) *failure = source.failure;
  return source.path;
}

void XmltvSources::fetch(const std::string& address, int debugLevel, Source* source) {
  source->fetched = true;
  if (directory_.empty()) {
    // mkdtemp makes the directory with mode 0700: nobody else can plant
    // anything inside it while the documents wait for their feeds.
    std::string directory = directoryOf(platform_.paths.pageFilePath) + "/orvane-xmltv.XXXXXX";
    if (mkdtemp(&directory[0]) == nullptr) {
      source->failure = "cannot make a directory for XMLTV documents in " +
                        directoryOf(platform_.paths.pageFilePath) + ": " + strerror(errno);
      return;
    }
    directory_ = directory;
  }
  // The counter is never reset, so a document fetched anew after its address was forgotten gets a
  // fresh name.
  const std::string path = directory_ + "/" + std::to_string(++documentCount_) + ".xmltv";
  source->downloaded =
      downloads_ != nullptr
          ? downloads_->fetch(address, path, debugLevel, &source->failure)
          : downloadPage(address, path, debugLevel, platform_, &source->failure);
  // A path is kept whenever a file exists, even after a failed download, so the caller can still
  // read what arrived.
  if (access(path.c_str(), F_OK) == 0) source->path = path;
}

void XmltvSources::readerDone(const std::string& address) {
  auto found = sources_.find(address);
  if (found == sources_.end()) return;
  Source& source = found->second;
  // Only the call that takes the count to zero or below deletes the file.
  if (--source.readersLeft > 0) return;
  if (!source.path.empty()) remove(source.path.c_str());
  sources_.erase(found);
}

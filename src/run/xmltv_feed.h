// The downloads of XMLTV documents and channel maps: one per run for an
// address without day placeholders, shared by every feed and source that
// names it, or one per day as guide pages are for an address with them.
#ifndef ORVANE_RUN_XMLTV_FEED_H_
#define ORVANE_RUN_XMLTV_FEED_H_

#include <map>
#include <string>

#include "base/platform.h"
#include "guide/download_queue.h"

// Returns whether a page address template holds a day placeholder ("(nr)",
// "(NR)", "(yyyy)", "(mm)", "(dd)"): such an XMLTV address is fetched per day.
bool hasDayPlaceholders(const std::string& urlTemplate);

// The XMLTV documents of a run that several feeds may share. Each is
// downloaded the first time a feed asks for it, into a directory of its own
// beside the page file that only this process's user may enter, and removed
// once the last feed expected to read it is done; the destructor removes
// whatever is left, and the directory.
class XmltvSources {
 public:
  // Downloads go through `downloads` (the run's, made ahead) when given,
  // else each is made when a feed asks for it.
  explicit XmltvSources(const Platform& platform, DownloadQueue* downloads = nullptr)
      : platform_(platform), downloads_(downloads) {}
  ~XmltvSources();
  XmltvSources(const XmltvSources&) = delete;
  XmltvSources& operator=(const XmltvSources&) = delete;

  // Counts one more feed that will read `address` this run.
  void expectReader(const std::string& address);
  // Returns the local file of `address`, downloading it on the first call;
  // "" when no file arrived (then not tried again until its last reader is
  // done). *downloaded, when given, is whether wget succeeded (a failed
  // download may still leave a file, such as an empty one); *failure, when
  // given, why it did not, in one line (downloadPage's reason), "" after a
  // success.
  std::string documentFor(const std::string& address, int debugLevel, bool* downloaded = nullptr,
                          std::string* failure = nullptr);
  // One expected reader of `address` is done; after the last one the file is
  // removed and the address forgotten (a later feed fetches it anew).
  void readerDone(const std::string& address);

 private:
  struct Source {
    int readersLeft = 0;
    bool fetched = false;
    bool downloaded = false;  // wget succeeded
    std::string failure;      // why not, when it did not
    std::string path;  // "" when no file arrived
  };
  // The first download of `address` into *source.
  void fetch(const std::string& address, int debugLevel, Source* source);

  const Platform& platform_;
  DownloadQueue* downloads_;
  std::string directory_;  // made at the first download
  int documentCount_ = 0;  // names the documents in it: 1.xmltv, 2.xmltv, ...
  std::map<std::string, Source> sources_;
};

#endif  // ORVANE_RUN_XMLTV_FEED_H_

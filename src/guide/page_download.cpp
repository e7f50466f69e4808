#include "guide/page_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/text_output.h"
#include "guide/download_failure.h"

namespace {

// Characters [position, position + length) of a text, fewer or none where it
// ends earlier.
std::string partOf(const std::string& text, size_t position, size_t length) {
  if (position >= text.size()) return std::string();
  return text.substr(position, length);
}

void replaceEvery(std::string* text, const char* placeholder, const std::string& value) {
  const std::string key(placeholder);
  size_t position = text->find(key);
  while (position != std::string::npos) {
    text->replace(position, key.size(), value);
    // Carry on behind the value, so that no value is ever searched again.
    position = text->find(key, position + value.size());
  }
}

// Whether the page file can be opened for reading. Without blocking: a pipe
// planted at the path would otherwise hold the run until someone writes.
bool pageFileReadable(const std::string& path) {
  int page = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (page < 0) return false;
  close(page);
  return true;
}

// One attempt: wget into a directory of its own, its page renamed onto
// `destination`. *arrived says whether a readable page file is in place
// afterwards. Returns true when wget succeeded and its page is in place;
// false when wget failed, no attempt could be made or its page could not be
// put in place, and then *reason says why.
bool runAttempt(const std::string& destination, const std::string& base, const std::string& name,
               const std::string& requestAddress, const Platform& platform, bool* arrived,
               std::string* reason) {
  *arrived = false;
  std::string directory = base + "/orvane.XXXXXX";
  if (mkdtemp(&directory[0]) == nullptr) {
    *reason = "cannot make a download directory in " + base + ": " + strerror(errno);
    return false;
  }
  const std::string download = directory + "/" + name;
  // The address is one argument of wget and passes no shell; "--" keeps an
  // address that starts with "-" from being taken as an option. Only
  // options that BusyBox's wget knows too: it refuses --timeout and
  // --tries, and the attempt's time is bounded by the child runner anyway.
  const std::vector<std::string> command = {"wget", "-q", "-O", download, "--", requestAddress};
  std::string errors;
  const ChildResult wget = platform.runProgram(command, kDownloadAttemptSeconds, &errors);
  bool succeeded = wget.succeeded();
  if (!succeeded) *reason = describeWgetFailure(errors, wget, kDownloadAttemptSeconds);
  if (access(download.c_str(), F_OK) == 0) {
    if (rename(download.c_str(), destination.c_str()) == 0) {
      *arrived = pageFileReadable(destination);
    } else if (succeeded) {
      *reason = "cannot put the page at " + destination + ": " + strerror(errno);
      succeeded = false;
    }
  }
  remove(download.c_str());
  rmdir(directory.c_str());
  if (succeeded && !*arrived) {
    *reason = "wget reported success but left no readable page";
    succeeded = false;
  }
  return succeeded;
}

}  // namespace

std::string pageAddressFor(const std::string& urlTemplate, int dayIndex, const DateText& date) {
  std::string address = urlTemplate;
  replaceEvery(&address, "(nr)", std::to_string(dayIndex));
  replaceEvery(&address, "(NR)", std::to_string(static_cast<long long>(dayIndex) + 1));
  replaceEvery(&address, "(yyyy)", partOf(date, 0, 4));
  replaceEvery(&address, "(mm)", partOf(date, 4, 2));
  replaceEvery(&address, "(dd)", partOf(date, 6, 2));
  return address;
}

std::string encodeRequestAddress(const std::string& pageAddress) {
  static const char kHexDigits[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(pageAddress.size());
  for (char c : pageAddress) {
    const unsigned char byte = static_cast<unsigned char>(c);
    const bool unsafe = byte <= 0x20 || byte >= 0x7F || c == '"' || c == '<' || c == '>' ||
                        c == '\\' || c == '^' || c == '`' || c == '{' || c == '|' || c == '}';
    if (unsafe) {
      encoded += '%';
      encoded += kHexDigits[byte >> 4];
      encoded += kHexDigits[byte & 0x0F];
    } else {
      encoded += c;
    }
  }
  return encoded;
}

bool downloadPage(const std::string& pageAddress, const std::string& destination, int debugLevel,
                  const Platform& platform, std::string* failure) {
  if (debugLevel >= 1) {
    fputs("Webpage: ", platform.out);
    fwrite(pageAddress.data(), 1, pageAddress.size(), platform.out);
    fputs("\n", platform.out);
  }
  remove(destination.c_str());

  // wget writes the page by name and follows whatever it finds there, so it
  // never writes at the fixed path, where anyone may plant a link between
  // the removal above and wget's start. It writes into a directory that this
  // attempt makes for itself and no one else may enter; the page is then
  // renamed onto the fixed path, which replaces a planted link instead of
  // following it.
  const std::string requestAddress = encodeRequestAddress(pageAddress);
  const size_t slash = destination.rfind('/');
  const std::string base =
      slash == std::string::npos ? std::string(".") : destination.substr(0, slash);
  const std::string name = slash == std::string::npos ? destination : destination.substr(slash + 1);

  std::string reason;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt == 1) {
      platform.sleepSeconds(2);
      fputs("Try one more time...\n", platform.out);
    }
    bool arrived = false;
    const bool succeeded =
        runAttempt(destination, base, name, requestAddress, platform, &arrived, &reason);
    // wget leaves a file also after an error answer, a reset or the
    // attempt's limit; only its success says the page came whole.
    if (succeeded) return true;
    if (debugLevel >= 1) printText("Download failed: " + reason + "\n", platform.out);
    if (arrived) break;
  }
  if (failure != nullptr) *failure = reason;
  return false;
}

#include "run/box_services.h"

#include <glob.h>

#include "guide/document_bytes.h"
#include "guide/service_reference.h"

namespace {

constexpr uint64_t kMaxFileBytes = 16 << 20;

bool isHexDigitOrColon(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') || c == ':';
}

bool isAsciiLetterOrDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The files a pattern names, in name order; a plain path names itself
// when it is there.
std::vector<std::string> filesOf(const std::string& pattern) {
  std::vector<std::string> files;
  glob_t found;
  if (glob(pattern.c_str(), GLOB_ERR, nullptr, &found) == 0) {
    for (size_t i = 0; i < found.gl_pathc; ++i) files.push_back(found.gl_pathv[i]);
  }
  globfree(&found);
  return files;
}

}  // namespace

long BoxServices::collect(const std::string& text) {
  long count = 0;
  size_t at = 0;
  while (at < text.size()) {
    if (!isHexDigitOrColon(text[at])) {
      ++at;
      continue;
    }
    // A run of hex digits and ':' (a reference's fields end at the first
    // other byte: a line end, a blank, a stream's address), read when no
    // letter or digit is stuck to its front.
    const size_t begin = at;
    while (at < text.size() && isHexDigitOrColon(text[at])) ++at;
    if (begin > 0 && isAsciiLetterOrDigit(text[begin - 1])) continue;
    std::string key;
    size_t length = 0;
    if (readServiceFields(text.data() + begin, at - begin, &key, &length) == ServiceFields::kTen) {
      keys_.insert(std::move(key));
      ++count;
    }
  }
  return count;
}

bool BoxServices::contains(const std::string& reference) const {
  std::string key;
  size_t length = 0;
  return readServiceFields(reference.data(), reference.size(), &key, &length) ==
             ServiceFields::kTen &&
         keys_.count(key) != 0;
}

bool readBoxServices(const std::vector<std::string>& patterns, BoxServices* services,
                     std::vector<std::string>* notices, std::string* problem) {
  *services = BoxServices();
  DocumentLimits limits;
  limits.maxDocumentBytes = kMaxFileBytes;
  for (const std::string& pattern : patterns) {
    const std::vector<std::string> files = filesOf(pattern);
    if (files.empty()) notices->push_back("onlyservices: no file matches " + pattern);
    for (const std::string& file : files) {
      std::string text, why;
      if (!readWholeDocument(file, DocumentFile::kNamed, limits, &text, &why)) {
        notices->push_back("onlyservices: " + file + ": " + why);
        continue;
      }
      services->collect(text);
    }
  }
  if (services->size() > 0) return true;
  std::string named;
  for (const std::string& pattern : patterns) named += (named.empty() ? "" : ", ") + pattern;
  *problem = "onlyservices: no service reference in " + named;
  return false;
}

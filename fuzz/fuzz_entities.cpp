// Entity decoding of a text run, compared with a plain rendering of its rules
// on std::string: five passes in order, each resuming its search at the
// position of the replacement it made. The fast in-place decoder must give
// the same bytes for every run, and never a longer one.
#include <string>

#include "fuzz_support.h"
#include "guide/page_scraper.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

void decodeNumeric(std::string* run) {
  std::string& s = *run;
  for (size_t at = s.find("&#"); at != std::string::npos; at = s.find("&#", at)) {
    size_t end = at + 2;
    int number = 0;
    for (int scanned = 0; scanned < 4 && end < s.size() && s[end] != ';'; ++scanned, ++end) {
      if (isDigit(s[end])) number = number * 10 + (s[end] - '0');
    }
    if (end < s.size()) ++end;  // the ';', or whatever byte follows the scan
    if (number % 256 == 0) {
      s.erase(at, end - at);
    } else {
      s.replace(at, end - at, 1, static_cast<char>(number % 256));
    }
  }
}

void replaceAll(std::string* run, const std::string& reference, const std::string& replacement) {
  std::string& s = *run;
  for (size_t at = s.find(reference); at != std::string::npos; at = s.find(reference, at)) {
    s.replace(at, reference.size(), replacement);
  }
}

std::string referenceDecode(std::string run) {
  decodeNumeric(&run);
  replaceAll(&run, "&nbsp;", "");
  replaceAll(&run, "&nbsp", "");
  replaceAll(&run, "&amp;", "&");
  replaceAll(&run, "&quot;", "'");
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string run(reinterpret_cast<const char*>(data), size);
  std::string decoded = run;
  decodeEntities(&decoded);
  std::string expected = referenceDecode(run);
  require(decoded == expected, "decodeEntities follows its five passes",
          "run: " + escaped(run) + "\ndecoded: " + escaped(decoded) +
              "\nexpected: " + escaped(expected));
  require(decoded.size() <= run.size(), "decoding never lengthens a run", escaped(run));
  return 0;
}

// A plain rendering of a text run's reference decoding on std::string, for
// checking the scraper's decoder: five passes in order (numeric references,
// "&nbsp;", "&nbsp", "&amp;", "&quot;"), each over the whole run as the pass
// before it left it, each resuming its search at the position of the
// replacement it made. Slow and obvious on purpose; shared by the unit tests
// and the entity fuzz target.
#ifndef ORVANE_TESTS_ENTITY_PASSES_H_
#define ORVANE_TESTS_ENTITY_PASSES_H_

#include <string>

namespace entity_passes {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

inline void decodeNumeric(std::string* run) {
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

inline void replaceAll(std::string* run, const std::string& reference,
                       const std::string& replacement) {
  std::string& s = *run;
  for (size_t at = s.find(reference); at != std::string::npos; at = s.find(reference, at)) {
    s.replace(at, reference.size(), replacement);
  }
}

inline std::string decodeInFivePasses(std::string run) {
  decodeNumeric(&run);
  replaceAll(&run, "&nbsp;", "");
  replaceAll(&run, "&nbsp", "");
  replaceAll(&run, "&amp;", "&");
  replaceAll(&run, "&quot;", "'");
  return run;
}

}  // namespace entity_passes

#endif  // ORVANE_TESTS_ENTITY_PASSES_H_

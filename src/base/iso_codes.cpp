#include "base/iso_codes.h"

#include <cstring>

#include "base/iso_codes_tables.h"

namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The text in lower or upper case when it is `length` ASCII letters;
// "" otherwise.
std::string lettersOf(const std::string& text, size_t length, bool upper) {
  if (text.size() != length) return "";
  std::string letters;
  for (char c : text) {
    if (!isAsciiLetter(c)) return "";
    const char lower = static_cast<char>(c | 0x20);
    letters += upper ? static_cast<char>(lower - 'a' + 'A') : lower;
  }
  return letters;
}

// The three-letter code of a two-letter one in a table of five-letter
// entries sorted by their first two; "" when it has none.
std::string lookUp(const char* table, const std::string& twoLetters) {
  if (twoLetters.size() != 2) return "";
  size_t low = 0, high = strlen(table) / 5;
  while (low < high) {
    const size_t middle = (low + high) / 2;
    const int order = strncmp(table + middle * 5, twoLetters.c_str(), 2);
    if (order == 0) return std::string(table + middle * 5 + 2, 3);
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return "";
}

}  // namespace

bool readLanguageCode(const std::string& text, std::string* code) {
  const std::string three = lettersOf(text, 3, false);
  if (!three.empty()) {
    *code = three;
    return true;
  }
  // A locale name: the language before its region ("sv_SE", "pt-BR").
  const size_t end = text.find_first_of("_-");
  const std::string two = lettersOf(text.substr(0, end), 2, false);
  if (two.empty() || (end != std::string::npos && end + 1 >= text.size())) return false;
  std::string found = two == "nb" || two == "nn" ? "nor" : lookUp(kLanguageCodes, two);
  if (found.empty()) return false;
  *code = found;
  return true;
}

bool readCountryCode(const std::string& text, std::string* code) {
  std::string found = lettersOf(text, 3, true);
  if (found.empty()) found = lookUp(kCountryCodes, lettersOf(text, 2, true));
  if (found.empty()) return false;
  *code = found;
  return true;
}

/*
 * Reads the ten colon-separated hex fields at the start of a service reference and builds a
 * comparison key from them, each field upper-cased and stripped of leading zeros, so that "0D52"
 * and "d52" give the same key.
 */
#include "guide/service_reference.h"

namespace {

constexpr int kFieldCount = 10;

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

char upperHex(char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

ServiceFields readServiceFields(const char* text, size_t length, std::string* key, size_t* end) {
  std::string fields;
  size_t at = 0;
  for (int field = 0; field < kFieldCount; ++field) {
    if (field > 0) {
      if (at == length) return ServiceFields::kFewer;
      if (text[at] != ':') return ServiceFields::kMalformed;
      ++at;
      fields += ':';
    }
    const size_t begin = at;
    while (at < length && isHexDigit(text[at])) ++at;
    if (at == begin) return at == length ? ServiceFields::kFewer : ServiceFields::kMalformed;
    size_t first = begin;
    while (first + 1 < at && text[first] == '0') ++first;
    for (size_t i = first; i < at; ++i) fields += upperHex(text[i]);
  }
  if (at < length && text[at] != ':') return ServiceFields::kMalformed;
  key->swap(fields);
  *end = at;
  return ServiceFields::kTen;
}

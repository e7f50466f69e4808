#include "base/leading_number.h"

#include <cstdlib>
#include <cstring>

long readLeadingNumber(const char* text, size_t width) {
  // strtol needs a terminated text; a field is never longer than a few bytes,
  // while a whole configuration value may be long.
  char field[32];
  if (width < sizeof(field)) {
    size_t length = strnlen(text, width);
    memcpy(field, text, length);
    field[length] = '\0';
    return strtol(field, nullptr, 10);
  }
  return readLeadingNumber(std::string(text, strnlen(text, width)));
}

long readLeadingNumber(const std::string& text) { return strtol(text.c_str(), nullptr, 10); }

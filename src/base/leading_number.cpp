#include "base/leading_number.h"

#include <cstdlib>
#include <cstring>
#include <limits>

long readLeadingNumber(const char* text, size_t width) {
  // Nearly every field is a timestamp's run of digits, read several times for
  // each programme stored: that reads as strtol would, without the copy.
  // A field of as many digits as every long holds (18 where long has 64
  // bits, 9 on the 32-bit receivers) cannot overflow; a wider one goes to
  // strtol, which saturates.
  if (width <= static_cast<size_t>(std::numeric_limits<long>::digits10)) {
    long value = 0;
    size_t at = 0;
    while (at < width && text[at] >= '0' && text[at] <= '9') value = value * 10 + (text[at++] - '0');
    if (at == width) return value;
  }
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

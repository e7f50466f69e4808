/*
 * Decodes one UTF-8 character with full checks, encodes a code point back into one to four bytes,
 * and tests code points for white space; putUtf8Character writes the shortest form, the only form
 * readUtf8Character accepts.
 */
#include "base/unicode_text.h"

uint32_t readUtf8Character(const unsigned char* p, size_t left, size_t* length) {
  const unsigned lead = p[0];
  *length = 1;
  if (lead < 0x80) return lead;
  size_t more = 0;
  uint32_t point = 0;
  uint32_t lowest = 0;
  // 0xC0 and 0xC1 fall outside every range, since they could only start an overlong two-byte form.
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1;
    point = lead & 0x1F;
    lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2;
    point = lead & 0x0F;
    lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3;
    point = lead & 0x07;
    lowest = 0x10000;
  } else {
    return kNotUtf8;
  }
  // left counts p[0], so a lead that needs more continuation bytes than remain is a cut sequence.
  if (left <= more) return kNotUtf8;
  for (size_t i = 1; i <= more; ++i) {
    if ((p[i] & 0xC0) != 0x80) return kNotUtf8;
    point = (point << 6) | (p[i] & 0x3F);
  }
  // Example: E0 80 80 decodes to 0, below lowest 0x800, an overlong form; ED A0 80 decodes to
  // 0xD800, a surrogate.
  if (point < lowest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
    return kNotUtf8;
  }
  *length = 1 + more;
  return point;
}

size_t putUtf8Character(uint32_t point, char* out) {
  if (point < 0x80) {
    out[0] = static_cast<char>(point);
    return 1;
  }
  if (point < 0x800) {
    out[0] = static_cast<char>(0xC0 | (point >> 6));
    out[1] = static_cast<char>(0x80 | (point & 0x3F));
    return 2;
  }
  if (point < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (point >> 12));
    out[1] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (point & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (point >> 18));
  out[1] = static_cast<char>(0x80 | ((point >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (point & 0x3F));
  return 4;
}

void appendUtf8Character(uint32_t point, std::string* out) {
  char bytes[4];
  out->append(bytes, putUtf8Character(point, bytes));
}

bool isUnicodeWhiteSpace(uint32_t point) {
  return point == ' ' || (point >= 0x09 && point <= 0x0D) || point == 0x85 || point == 0xA0 ||
         point == 0x1680 || (point >= 0x2000 && point <= 0x200A) || point == 0x2028 ||
         point == 0x2029 || point == 0x202F || point == 0x205F || point == 0x3000;
}
